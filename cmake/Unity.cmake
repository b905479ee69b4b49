# Unity builds: a library's or a test program's C++ sources compile in batches, each batch one
# generated file that includes its sources by their path under the source root. The generated text is
# then the same in every checkout, so the compiler cache serves a clone in another folder too (CMake's
# own unity files name absolute paths). Sources of one folder share batches, so adding a file
# recompiles only its folder's batches.
#
#   veskarind_unity(<target> [BATCH <sources per batch>] [FOLDER <path under the source root>]
#                   [SEPARATE <path under the source root>...])
#
# SEPARATE names sources that must stay units of their own. A source with compile settings of its own
# (definitions, options or include folders set on the source before this call) stays a unit of its
# own as well, as a batch has one command line. FOLDER batches every source below that
# folder as one folder, in order of their file names: its subfolders are small rooms of one area,
# and batching each apart would nearly double the units that compile the area's heavy headers.
# VESKARIND_UNITY=OFF compiles every source on its own; BATCH, or else VESKARIND_UNITY_BATCH, sets the
# batch size.
include_guard(GLOBAL)

option(VESKARIND_UNITY "Compile the libraries and the test programs in unity batches" ON)
set(VESKARIND_UNITY_BATCH 12 CACHE STRING "Sources per unity batch")

function(veskarind_unity target)
  if(NOT VESKARIND_UNITY)
    return()
  endif()
  cmake_parse_arguments(U "" "FOLDER;BATCH" "SEPARATE" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH ${VESKARIND_UNITY_BATCH})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folders "")
  # The sources a batch takes leave the target's list (rather than being marked as headers, a mark
  # every target of the folder would see: a program that compiles one of them itself would lose it).
  set(kept "")
  foreach(source IN LISTS sources)
    list(APPEND kept "${source}")
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    # Only our own sources: generated ones (tables written into the build folder) compile alone.
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE inside)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
    if(NOT inside OR generated)
      continue()
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    if(relative IN_LIST U_SEPARATE)
      continue()
    endif()
    get_source_file_property(definitions ${path} COMPILE_DEFINITIONS)
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    get_source_file_property(includes ${path} INCLUDE_DIRECTORIES)
    if(definitions OR options OR includes)
      continue()
    endif()
    cmake_path(GET relative PARENT_PATH folder)
    # Below FOLDER, sources sort by file name: the sort key leads with it.
    set(entry "${relative}")
    if(U_FOLDER AND relative MATCHES "^${U_FOLDER}/")
      set(folder "${U_FOLDER}")
      cmake_path(GET relative FILENAME name)
      set(entry "${name}|${relative}")
    endif()
    string(MAKE_C_IDENTIFIER "f_${folder}" key)
    if(NOT DEFINED members_${key})
      list(APPEND folders ${key})
      set(members_${key} "")
      set(last_${key} "")
    endif()
    # Sources that include the Windows headers go last in their folder, so that the system's
    # macros (DrawText, ZeroMemory, ...) never reach a source written without them.
    file(STRINGS "${path}" windows REGEX "^#include [<\"](core/Windows\\.h|windows\\.h)" LIMIT_COUNT 1)
    if(windows)
      list(APPEND last_${key} "${entry}")
    else()
      list(APPEND members_${key} "${entry}")
    endif()
    list(POP_BACK kept)
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})

  set(unity_files "")
  set(index 0)
  foreach(key IN LISTS folders)
    list(SORT members_${key})
    list(SORT last_${key})
    list(APPEND members_${key} ${last_${key}})
    # A folder's sources spread evenly over as few batches as the size allows.
    list(LENGTH members_${key} total)
    math(EXPR batches "(${total} + ${U_BATCH} - 1) / ${U_BATCH}")
    math(EXPR size "(${total} + ${batches} - 1) / ${batches}")
    set(content "")
    set(count 0)
    set(taken 0)
    foreach(relative IN LISTS members_${key})
      string(REGEX REPLACE "^[^|]*[|]" "" relative "${relative}")
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
      math(EXPR taken "${taken} + 1")
      if(count EQUAL size OR taken EQUAL total)
        set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
        list(APPEND unity_files ${file})
        math(EXPR index "${index} + 1")
        set(content "")
        set(count 0)
      endif()
    endforeach()
  endforeach()
  # The included paths name our sources: look for them in the source root before any other folder
  # (a generated file may stand under the same path in the build folder).
  set_source_files_properties(${unity_files} PROPERTIES COMPILE_OPTIONS "-iquote;${CMAKE_SOURCE_DIR}")
  target_sources(${target} PRIVATE ${unity_files})
endfunction()
