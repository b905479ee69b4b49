# Unpacks the given share of the WebAssembly spec suite into DESTINATION, unless it holds that
# archive's files already; leaves DESTINATION empty when the archive is not beside the checkout, and
# the suite's test then skips. Two test runs of one build folder at once share DESTINATION: the lock
# lets one unpack while the other waits, and a run never removes files the other's suite test reads
# (it used to unpack afresh every run).
file(LOCK "${DESTINATION}.lock" GUARD PROCESS TIMEOUT 300)
set(stamp "${DESTINATION}/.unpacked-from")
if(EXISTS "${ARCHIVE}")
  file(SHA256 "${ARCHIVE}" hash)
  if(EXISTS "${stamp}")
    file(READ "${stamp}" unpacked)
    if(unpacked STREQUAL hash)
      return()
    endif()
  endif()
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
if(EXISTS "${ARCHIVE}")
  file(ARCHIVE_EXTRACT INPUT "${ARCHIVE}" DESTINATION "${DESTINATION}")
  # Written last, so that an unpacking cut short is done again.
  file(WRITE "${stamp}" "${hash}")
endif()
