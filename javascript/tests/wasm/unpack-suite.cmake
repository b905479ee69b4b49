# Unpacks the given share of the WebAssembly spec suite into DESTINATION, afresh each run; leaves
# DESTINATION empty when the archive is not beside the checkout, and the suite's test then skips.
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
if(EXISTS "${ARCHIVE}")
  file(ARCHIVE_EXTRACT INPUT "${ARCHIVE}" DESTINATION "${DESTINATION}")
endif()
