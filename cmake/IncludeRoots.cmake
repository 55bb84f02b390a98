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
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  # Made afresh once per configure, so a folder no longer exposed leaves no link.
  get_property(made GLOBAL PROPERTY PROJECT_INCLUDE_ROOT_${target})
  if(NOT made)
    file(REMOVE_RECURSE ${root})
    set_property(GLOBAL PROPERTY PROJECT_INCLUDE_ROOT_${target} TRUE)
  endif()
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "project_expose_folder(${target}): no source folder ${folder}")
    endif()
    project_link_folder_(${root} ${folder})
  endforeach()
  target_include_directories(${target} ${scope} ${root})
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
