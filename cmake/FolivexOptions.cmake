# Warnings and sanitizers applied to every target of the project.
add_compile_options(-Wall -Wextra)

if(FOLIVEX_SANITIZE AND FOLIVEX_TSAN)
  message(FATAL_ERROR "FOLIVEX_SANITIZE and FOLIVEX_TSAN cannot be combined")
endif()

if(FOLIVEX_SANITIZE)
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

# folivex_add_library(NAME SOURCES... [LINKS ...])
# One library target per folder; headers are included by folder-relative name.
function(folivex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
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
  # Project libraries that have no sources yet are left out of the links.
  set(links "")
  foreach(l ${ARG_LINKS})
    if(TARGET ${l} OR l MATCHES "::" OR NOT l IN_LIST FOLIVEX_PROJECT_LIBRARIES)
      list(APPEND links ${l})
    endif()
  endforeach()
  folivex_add_library(${name} SOURCES ${srcs} LINKS ${links})
endfunction()

set(FOLIVEX_PROJECT_LIBRARIES platform platform_pdf VUQLib_Common app_foundation app_widgets pdfkit PDFEngines
    model store viewer annotations forms pages library CloudServicesManager sync app)
