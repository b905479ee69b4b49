"""Reading and writing the codec table data files.

A data file (and each tables*.txt file of a reference folder) holds comment lines, then for each table
a line "table NAME DIM..." followed by its values, whitespace separated, up to a blank line or the
next table line. The comment lines just above a table line (since the last blank line) belong to
that table: they name its source, and a data file keeps them with the table.

Values stay text here (decimal, hexadecimal with or without 0x, decimals with a point): what a
value means is the generator's business, since only it knows which column of a codebook is a
code word.
"""
import os
import re
import sys


class Table:
    def __init__(self, name, dims, comments):
        self.name = name
        self.dims = dims
        self.comments = comments
        self.tokens = []

    def count(self):
        n = 1
        for d in self.dims:
            n *= d
        return n

    def ints(self, base=10):
        """Every value as an integer; base 16 reads bare hexadecimal, a 0x prefix is read either way."""
        out = []
        for t in self.tokens:
            if t.lower().startswith(("0x", "-0x")):
                out.append(int(t, 16))
            else:
                out.append(int(t, base))
        return out

    def floats(self):
        return [float(t) for t in self.tokens]

    def rows(self):
        """The values as rows of the last dimension."""
        width = self.dims[-1] if self.dims else 1
        return [self.tokens[i:i + width] for i in range(0, len(self.tokens), width)]


TABLE = re.compile(r"^table\s+([A-Za-z_][A-Za-z_0-9]*)((?:\s+\d+)*)\s*$")


def fail(message):
    sys.stderr.write("codec tables: " + message + "\n")
    sys.exit(2)


def read(path):
    """The tables of one file, in their order, as a dict (name -> Table)."""
    tables = {}
    current = None
    comments = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            stripped = line.strip()
            if not stripped:
                current = None
                comments = []
                continue
            if stripped.startswith("#"):
                if current is not None:
                    current = None
                    comments = []
                comments.append(stripped)
                continue
            m = TABLE.match(stripped)
            if m:
                name = m.group(1)
                if name in tables:
                    fail("%s:%d: the table %s stands twice" % (path, number, name))
                current = Table(name, [int(d) for d in m.group(2).split()], comments)
                tables[name] = current
                comments = []
                continue
            if current is None:
                fail("%s:%d: values outside a table" % (path, number))
            current.tokens.extend(stripped.split())
    for t in tables.values():
        if len(t.tokens) != t.count():
            fail("%s: the table %s has %d values for dimensions %s" % (path, t.name, len(t.tokens), t.dims))
    return tables


def read_folder(folder):
    """Every table of a reference folder's tables*.txt files, with the file each stands in."""
    tables = {}
    for name in sorted(os.listdir(folder)):
        if not (name.startswith("tables") and name.endswith(".txt")):
            continue
        for key, table in read(os.path.join(folder, name)).items():
            if key in tables:
                fail("the table %s stands in two files of %s" % (key, folder))
            table.file = name
            tables[key] = table
    return tables


def render(tables, head):
    """A data file: the head lines, then each table with its comment lines, sixteen values a line
    (a codebook keeps one row a line)."""
    lines = list(head)
    for t in tables:
        lines.append("")
        lines.extend(t.comments)
        lines.append("table %s %s" % (t.name, " ".join(str(d) for d in t.dims)))
        width = t.dims[-1] if len(t.dims) > 1 and t.dims[-1] <= 8 else 16
        for i in range(0, len(t.tokens), width):
            lines.append(" ".join(t.tokens[i:i + width]))
    return "\n".join(lines) + "\n"


def cpp_array(ctype, name, values, per_line=16):
    """The C++ definition of a one-dimensional constant array."""
    out = ["    extern const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        out.append("        " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    out.append("    };")
    return "\n".join(out)


def write_if_changed(path, text):
    """Writes the file only when its text changes, so that a rebuild does not recompile its users."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
