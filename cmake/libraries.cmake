# How every library of the house is described, so that the build itself keeps the arrows
# pointing down: a target sees only the headers of what it links. Each library lists its
# headers, and they are staged (symbolic links, file by file, at the path they are included
# by) into an include folder of that library's own in the build tree, which is its only
# include directory: PUBLIC for the headers others may include, PRIVATE for its own. The
# source root is on nobody's include path, so an include of a library a target does not link
# fails to build, with "No such file or directory".

# zarb_headers(TARGET PUBLIC|PRIVATE|INTERFACE HEADER...): stages the headers (paths relative
# to the current source folder) for TARGET. The folder is made afresh at each configuration,
# so a header taken off a list is gone from it.
function(zarb_headers target scope)
  if(scope STREQUAL "PRIVATE")
    set(folder ${PROJECT_BINARY_DIR}/include/${target}.private)
  else()
    set(folder ${PROJECT_BINARY_DIR}/include/${target})
  endif()
  get_property(staged GLOBAL PROPERTY zarb_staged_${target}_${scope})
  if(NOT staged)
    file(REMOVE_RECURSE ${folder})
    file(MAKE_DIRECTORY ${folder})
    set_property(GLOBAL PROPERTY zarb_staged_${target}_${scope} TRUE)
    target_include_directories(${target} ${scope} ${folder})
  endif()
  foreach(header IN LISTS ARGN)
    get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target}: the header ${header} is listed but not there")
    endif()
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
    get_filename_component(into ${folder}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${into})
    file(CREATE_LINK ${source} ${folder}/${path} SYMBOLIC)
  endforeach()
endfunction()

# zarb_library(NAME [INTERFACE] [SOURCES ...] [HEADERS ...] [PRIVATE_HEADERS ...]): a static
# library (or one of headers alone) with its headers staged.
function(zarb_library name)
  cmake_parse_arguments(PARSE_ARGV 1 lib "INTERFACE" "" "SOURCES;HEADERS;PRIVATE_HEADERS")
  if(lib_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zarb_library(${name}): unknown arguments ${lib_UNPARSED_ARGUMENTS}")
  endif()
  if(lib_INTERFACE)
    add_library(${name} INTERFACE)
    zarb_headers(${name} INTERFACE ${lib_HEADERS})
    return()
  endif()
  add_library(${name} STATIC ${lib_SOURCES})
  zarb_headers(${name} PUBLIC ${lib_HEADERS})
  if(lib_PRIVATE_HEADERS)
    zarb_headers(${name} PRIVATE ${lib_PRIVATE_HEADERS})
  endif()
endfunction()

# zarb_sees_private_headers(TARGET LIBRARY...): a test (or a measuring program) that looks
# inside the libraries it tests says so here.
function(zarb_sees_private_headers target)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/include/${library}.private)
  endforeach()
endfunction()
