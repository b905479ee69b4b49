# The resources every program of ours carries: a version resource (the
# product name names the user data folder, the product version gives the
# version text) and the manifest (common controls 6, per-monitor DPI
# awareness, Windows 10, no elevation). Product name and version come from
# the top-level project() call, so the banner and the resource never
# disagree.
#
#   include(cmake/Resources.cmake)   # once, from the top-level CMakeLists.txt
#   veskarind_add_resources(<target> [DESCRIPTION <text>])
#
# It also writes VeskarindBuild.h into VESKARIND_BUILD_INFO_DIR: the product
# name and version text as C string macros, for code that prints them.
include_guard(GLOBAL)

set(VESKARIND_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/resources)
set(VESKARIND_BUILD_INFO_DIR ${CMAKE_BINARY_DIR}/generated)

set(VESKARIND_PRODUCT_NAME "${CMAKE_PROJECT_NAME}")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(VESKARIND_VERSION_${part} "${CMAKE_PROJECT_VERSION_${part}}")
  if(VESKARIND_VERSION_${part} STREQUAL "")
    set(VESKARIND_VERSION_${part} 0)
  endif()
  if(VESKARIND_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "Each part of the project version must fit in 16 bits (the version resource's words).")
  endif()
endforeach()
# The version text as it is read back from the resource: major.minor and the
# whole least significant 32-bit word (patch and tweak), so 0.1.0.731 reads
# "0.1.731".
math(EXPR VESKARIND_VERSION_BUILD "${VESKARIND_VERSION_PATCH} * 65536 + ${VESKARIND_VERSION_TWEAK}")
set(VESKARIND_VERSION_TEXT "${VESKARIND_VERSION_MAJOR}.${VESKARIND_VERSION_MINOR}.${VESKARIND_VERSION_BUILD}")

configure_file(${VESKARIND_RESOURCES_DIR}/VeskarindBuild.h.in ${VESKARIND_BUILD_INFO_DIR}/VeskarindBuild.h @ONLY)

function(veskarind_add_resources target)
  cmake_parse_arguments(R "" "DESCRIPTION" "" ${ARGN})
  if(NOT R_DESCRIPTION)
    set(R_DESCRIPTION "${VESKARIND_PRODUCT_NAME}")
  endif()
  set(RESOURCE_TARGET ${target})
  set(RESOURCE_DESCRIPTION "${R_DESCRIPTION}")
  set(RESOURCE_MANIFEST ${VESKARIND_RESOURCES_DIR}/Program.manifest)
  # Two steps: the variables first, then the target's file name.
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.rc.in)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.rc)
  configure_file(${VESKARIND_RESOURCES_DIR}/Program.rc.in ${stage} @ONLY)
  file(GENERATE OUTPUT ${output} INPUT ${stage})
  target_sources(${target} PRIVATE ${output})
  # windres reads the manifest while compiling: rebuild when it changes.
  set_source_files_properties(${output} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${RESOURCE_MANIFEST})
endfunction()
