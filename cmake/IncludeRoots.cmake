# Include roots: the walls between the layers, kept by the compiler.
#
# Code includes root-relative paths ("platform/core/Status.h"). Instead of putting
# the whole source tree on a target's include path, a walled target gets an include
# root of its own, ${CMAKE_BINARY_DIR}/include_roots/<target>/, that holds only the
# folders the target exposes, each a symbolic link to its source folder
# (platform/core -> <source>/platform/core), made at configure time. A file then
# reaches its own folder (a quoted include looks beside the including file first)
# and what its linked targets expose; an include of a folder the target does not
# link, or of a layer above it, fails to compile.
#
# A folder's exposure covers its subfolders (tests/, testing/, tools/...), except a
# subfolder that holds a CMakeLists.txt of its own: that one is a layer of its own,
# reached only by linking the target that exposes it. Such a parent folder is linked
# file by file (found again at the next build when a file is added there).
#
# A library that shares its folder with sibling libraries, or whose folder holds its
# tests, exposes only its own headers instead (project_expose_sources): the root
# then holds the header of each of its sources and the headers it names, so neither
# a sibling's header nor a test fixture is reached without linking what holds it.

# project_expose_folder(target [folder...])
# Gives the target the include root holding the listed folders (relative to the
# source root; the current source folder when none is listed). The root is PUBLIC
# for a library, INTERFACE for a header-only (INTERFACE) library and PRIVATE for a
# program or loadable module, which nothing links.
function(project_expose_folder target)
  set(folders ${ARGN})
  if(NOT folders)
    file(RELATIVE_PATH folders ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  project_include_root_(${target} root)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "project_expose_folder(${target}): no source folder ${folder}")
    endif()
    project_link_folder_(${root} ${folder})
  endforeach()
endfunction()

# project_expose_sources(target [header...])
# Gives the target (a library of the current source folder) the include root
# holding, of that folder, only the header beside each of its .cpp sources and the
# listed headers (relative to the folder): not its tests/, nor a sibling library's
# files.
function(project_expose_sources target)
  set(headers ${ARGN})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        list(APPEND headers ${header})
      endif()
    endif()
  endforeach()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  project_include_root_(${target} root)
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header} OR IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "project_expose_sources(${target}): no header ${folder}/${header}")
    endif()
    get_filename_component(parent ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
endfunction()

# The target's include root, made afresh once per configure (so a folder or file
# no longer exposed leaves no link) and put on its include path: PUBLIC for a
# library, INTERFACE for a header-only one, PRIVATE for a program or module.
function(project_include_root_ target out_root)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  get_property(made GLOBAL PROPERTY PROJECT_INCLUDE_ROOT_${target})
  if(NOT made)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    set_property(GLOBAL PROPERTY PROJECT_INCLUDE_ROOT_${target} TRUE)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(scope INTERFACE)
    elseif(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
      set(scope PRIVATE)
    else()
      set(scope PUBLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
  endif()
  set(${out_root} ${root} PARENT_SCOPE)
endfunction()

# Links the source folder into the root: whole, or entry by entry leaving out the
# subfolders that are layers of their own.
function(project_link_folder_ root folder)
  set(source ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE nested_layers LIST_DIRECTORIES false ${source}/*/CMakeLists.txt)
  if(NOT nested_layers)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  foreach(entry IN LISTS entries)
    if(NOT IS_DIRECTORY ${source}/${entry})
      file(CREATE_LINK ${source}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
    elseif(NOT EXISTS ${source}/${entry}/CMakeLists.txt)
      project_link_folder_(${root} ${folder}/${entry})
    endif()
  endforeach()
endfunction()
