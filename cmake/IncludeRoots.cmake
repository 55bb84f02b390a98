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
# A folder's exposure covers its subfolders (tools/, dialogs/...) but not its test
# folders (tests/, testing/) nor a subfolder that holds a CMakeLists.txt of its own:
# that one is a layer of its own, reached only by linking the target that exposes it.
# Such a parent folder is linked file by file (found again at the next build when a
# file is added there). A test folder is exposed only by naming it: a test-support
# library exposes its testing/ folder, a test program the fixture folders it shares
# (project_expose_folder(<test> viewer/controls/tests)). project_check_include_roots
# fails the configure when a library's root holds a tests/ folder or a testing/
# folder it does not name.
#
# A library that shares its folder with sibling libraries exposes only its own
# headers instead (project_expose_sources): the root then holds the header of each
# of its sources and the headers it names, so a sibling's header is reached only by
# linking the sibling.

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
    set_property(GLOBAL APPEND PROPERTY PROJECT_EXPOSED_FOLDERS_${target} ${folder})
  endforeach()
endfunction()

# project_expose_sources(target [header...])
# Gives the target (a library of the current source folder) the include root
# holding, of that folder, only the header beside each of its .cpp sources (also of
# a source taken from a neighbouring folder, ../adapters/X.cpp) and the listed
# headers (relative to the folder): not its tests/, nor a sibling library's files.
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
    # A source of a neighbouring folder (../adapters/X.cpp) exposes its header
    # under that folder's own path.
    set(link ${root}/${folder}/${header})
    cmake_path(NORMAL_PATH link)
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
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
    set_property(GLOBAL APPEND PROPERTY PROJECT_INCLUDE_ROOT_TARGETS ${target})
  endif()
  set(${out_root} ${root} PARENT_SCOPE)
endfunction()

# Links the source folder into the root: whole, or entry by entry leaving out the
# subfolders that are layers of their own and the test folders (tests/, testing/).
function(project_link_folder_ root folder)
  set(source ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE nested_layers LIST_DIRECTORIES false ${source}/*/CMakeLists.txt)
  file(GLOB_RECURSE test_folders LIST_DIRECTORIES true ${source}/*)
  list(FILTER test_folders INCLUDE REGEX "/test(s|ing)$")
  if(NOT nested_layers AND NOT test_folders)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${root}/${folder})
  set(depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(depends "")  # the rules' own test runs them as a script
  endif()
  file(GLOB entries ${depends} LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  foreach(entry IN LISTS entries)
    if(NOT IS_DIRECTORY ${source}/${entry})
      file(CREATE_LINK ${source}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
    elseif(NOT EXISTS ${source}/${entry}/CMakeLists.txt AND NOT entry MATCHES "^test(s|ing)$")
      project_link_folder_(${root} ${folder}/${entry})
    endif()
  endforeach()
endfunction()

# project_check_include_roots()
# Run once every target is defined: fails the configure when the include root of a
# library (anything but a program) holds a tests/ folder, or a testing/ folder other
# than one the library exposes by name (a test-support library's own folder). A
# program's root may name its fixture folders; nothing links a program.
function(project_check_include_roots)
  get_property(targets GLOBAL PROPERTY PROJECT_INCLUDE_ROOT_TARGETS)
  set(faults "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_property(named GLOBAL PROPERTY PROJECT_EXPOSED_FOLDERS_${target})
    project_test_folders_in_root_(${CMAKE_BINARY_DIR}/include_roots/${target} "${named}" held)
    foreach(folder IN LISTS held)
      list(APPEND faults "${target}: ${folder}/")
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " listed)
    message(FATAL_ERROR "These include roots of libraries hold test folders, so whoever links "
      "the library sees its tests' files:\n  ${listed}\n"
      "A library exposes its own files only (cmake/IncludeRoots.cmake); a test names the "
      "fixture folder it shares (project_expose_folder(<test> <folder>/tests)), and shared "
      "test helpers live in a testing/ folder with a library of their own.")
  endif()
endfunction()

# The tests/ and testing/ folders reached in `root` (links followed), as paths
# relative to it, leaving out the testing/ folders listed in `named`.
function(project_test_folders_in_root_ root named out_folders)
  file(GLOB_RECURSE held LIST_DIRECTORIES true FOLLOW_SYMLINKS RELATIVE ${root} ${root}/*)
  list(FILTER held INCLUDE REGEX "(^|/)test(s|ing)$")
  foreach(folder IN LISTS named)
    if(folder MATCHES "(^|/)testing$")
      list(REMOVE_ITEM held ${folder})
    endif()
  endforeach()
  set(${out_folders} ${held} PARENT_SCOPE)
endfunction()
