#!/bin/bash
# Priority helpers the test command sources.

# Sets the process and every process below it back to the normal priority (a user who may not
# raise priorities keeps them as they are). Processes started meanwhile by one already raised start
# raised; a second pass catches those started before their parent was.
raise_to_normal_priority() {
  local pass pid parent key value
  local -A tree=()
  for pass in 1 2; do
    tree=(["$1"]=1)
    local grew=1
    while [ "$grew" = 1 ]; do
      grew=0
      for pid in /proc/[0-9]*; do
        pid=${pid#/proc/}
        [ -z "${tree[$pid]:-}" ] || continue
        parent=
        while read -r key value; do
          if [ "$key" = PPid: ]; then parent=$value; break; fi
        done 2>/dev/null <"/proc/$pid/status" || continue
        if [ -n "$parent" ] && [ -n "${tree[$parent]:-}" ]; then
          tree[$pid]=1
          grew=1
        fi
      done
    done
    renice -n 0 -p "${!tree[@]}" >/dev/null 2>&1 || true
  done
}
