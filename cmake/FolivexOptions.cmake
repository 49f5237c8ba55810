# Warnings and sanitizers applied to every target of the project.
add_compile_options(-Wall -Wextra)

# GCC 12's straight-line vectoriser (on at -O2) miscompiles adjacent float-to-double round
# trips: double(float(a)) and double(float(b)) stored side by side keep a and b unrounded, so
# optimised builds would store other values than debug builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-fno-tree-slp-vectorize)
endif()

if(FOLIVEX_SANITIZE AND FOLIVEX_TSAN)
  message(FATAL_ERROR "FOLIVEX_SANITIZE and FOLIVEX_TSAN cannot be combined")
endif()

if(FOLIVEX_FUZZ AND FOLIVEX_TSAN)
  message(FATAL_ERROR "FOLIVEX_FUZZ and FOLIVEX_TSAN cannot be combined")
endif()

# The fuzz configuration builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that the libraries a fuzzer links are checked as closely as
# the sources compiled into it; only those carry the fuzzer's coverage (tests/fuzz).
if(FOLIVEX_SANITIZE OR FOLIVEX_FUZZ)
  # vptr checks are off: Qt and Poppler are not built with them, and type
  # information across their shared objects gives false reports.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

if(FOLIVEX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The project's own libraries, built or still to come.
set(FOLIVEX_PROJECT_LIBRARIES platform platform_pdf VUQLib_Common foundation pdfkit PDFEngines model store forms
    CloudServicesManager sync ui app)

# folivex_moc_sees_new_headers(TARGET FILES...): under Ninja, a target's moc step reruns only when
# a header it found on its last run changes, so a header added later (with Q_OBJECT) went without
# its moc code until the build folder was made afresh. When the target's list of headers differs
# from the last configure's, the moc step's stamp is removed, so the next build runs it again.
function(folivex_moc_sees_new_headers name)
  set(headers ${ARGN})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  list(SORT headers)
  string(SHA1 digest "${headers}")
  set(record "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}_headers.sha1")
  set(old "")
  if(EXISTS "${record}")
    file(READ "${record}" old)
  endif()
  if(NOT old STREQUAL digest)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
    file(WRITE "${record}" "${digest}")
  endif()
endfunction()

# folivex_add_library(NAME SOURCES... [LINKS ...])
# One library target; headers are included by their path from the project root.
# Project libraries that have no sources yet are left out of the links.
function(folivex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  set(links "")
  foreach(l ${ARG_LINKS})
    if(TARGET ${l} OR l MATCHES "::" OR NOT l IN_LIST FOLIVEX_PROJECT_LIBRARIES)
      list(APPEND links ${l})
    endif()
  endforeach()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${links})
  folivex_moc_sees_new_headers(${name} ${ARG_SOURCES})
endfunction()

# folivex_folder_library(NAME LINKS ...): a library of every source in the current
# folder (recursively); nothing while the folder has no sources yet.
function(folivex_folder_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX ".*\\.cpp$")
  if(NOT cpp)
    return()
  endif()
  folivex_add_library(${name} SOURCES ${srcs} LINKS ${ARG_LINKS})
endfunction()

# folivex_ui_library(NAME FOLDERS dirs... LINKS libs...): one library of every source in the
# listed top-level folders that exist (the UI layer is one target over several folders).
function(folivex_ui_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LINKS" ${ARGN})
  set(srcs "")
  foreach(dir ${ARG_FOLDERS})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
      file(GLOB_RECURSE more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
      list(APPEND srcs ${more})
    endif()
  endforeach()
  folivex_add_library(${name} SOURCES ${srcs} LINKS ${ARG_LINKS})
endfunction()

# Every library a target links, directly or through others.
function(folivex_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
    endif()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${prop})
      if(libs)
        foreach(l ${libs})
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
          list(APPEND todo ${l})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The engine layer draws no widgets: configuring fails when one of its libraries links
# Qt Widgets, directly or through another library.
function(folivex_assert_no_widgets)
  foreach(t ${ARGN})
    if(TARGET ${t})
      folivex_link_closure(${t} closure)
      foreach(widgets Qt6::Widgets Qt::Widgets Qt6::WebEngineWidgets)
        if(widgets IN_LIST closure)
          message(FATAL_ERROR "engine library ${t} links ${widgets}")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
