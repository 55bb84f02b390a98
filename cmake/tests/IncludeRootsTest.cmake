# Run as a script (cmake -DWORK=<empty folder> -P IncludeRootsTest.cmake): the
# include-root rules on a small tree made here. A folder linked into a root leaves
# out its test folders (tests/, testing/, nested too) and its nested layers; the
# check finds every test folder a root holds when a folder is linked whole, as
# before those rules, and lets pass only a testing/ folder the root names.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../IncludeRoots.cmake)

set(CMAKE_SOURCE_DIR ${WORK}/source)
file(REMOVE_RECURSE ${WORK})
foreach(file lib/A.h lib/tests/T.h lib/testing/D.h lib/sub/B.h lib/sub/tests/S.h lib/layer/CMakeLists.txt
             lib/layer/L.h)
  file(WRITE ${CMAKE_SOURCE_DIR}/${file} "")
endforeach()

set(failures "")
macro(expect_linked path linked)
  if(EXISTS ${path})
    set(found TRUE)
  else()
    set(found FALSE)
  endif()
  if(NOT found STREQUAL ${linked})
    list(APPEND failures "${path}: linked ${found}, expected ${linked}")
  endif()
endmacro()
macro(expect_held held expected what)
  set(sorted ${held})
  list(SORT sorted)
  list(JOIN sorted "," got)
  if(NOT got STREQUAL "${expected}")
    list(APPEND failures "${what}: held '${got}', expected '${expected}'")
  endif()
endmacro()

# The rules: the library's own files only.
set(root ${WORK}/roots/lib)
project_link_folder_(${root} lib)
foreach(kept lib/A.h lib/sub/B.h)
  expect_linked(${root}/${kept} TRUE)
endforeach()
foreach(left lib/tests lib/testing lib/sub/tests lib/layer)
  expect_linked(${root}/${left} FALSE)
endforeach()
project_test_folders_in_root_(${root} "" held)
expect_held("${held}" "" "the root the rules make")

# A folder linked whole, test folders and all: each is named.
set(planted ${WORK}/roots/planted)
file(MAKE_DIRECTORY ${planted})
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/lib ${planted}/lib SYMBOLIC)
project_test_folders_in_root_(${planted} "" held)
expect_held("${held}" "lib/sub/tests,lib/testing,lib/tests" "a folder linked whole")
# A test-support library may name its testing/ folder, never a tests/ one.
project_test_folders_in_root_(${planted} "lib/testing;lib/tests" held)
expect_held("${held}" "lib/sub/tests,lib/tests" "a root naming lib/testing and lib/tests")

file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "include roots:\n  ${listed}")
endif()
message(STATUS "include roots: every case passed")
