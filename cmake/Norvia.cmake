# Helpers shared by the folders' CMakeLists.

# Every norvia_<folder> library that exists; tests and benchmarks link them all
# (static libraries: the linker takes only what a program uses).
set_property(GLOBAL PROPERTY NORVIA_LIBRARIES "")

# norvia_add_library(<folder> [DEPENDS <targets>...] [EXCLUDE <files>...])
# Builds the static library norvia_<folder> from the folder's sources.
function(norvia_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(target norvia_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY NORVIA_LIBRARIES ${target})
endfunction()

# The norvia_* libraries that exist, in link order (highest first).
function(norvia_existing_libraries out)
  get_property(libs GLOBAL PROPERTY NORVIA_LIBRARIES)
  list(REVERSE libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
