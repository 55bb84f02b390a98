# What the build links and what the tests run, each checked at configure time: a
# missing one stops the configure and names the Debian package that brings it
# (scripts/install-deps installs them all).

set(project_missing_packages "")

function(project_require_file path package)
  if(NOT EXISTS "${path}")
    list(APPEND project_missing_packages "${package} (${path})")
    set(project_missing_packages "${project_missing_packages}" PARENT_SCOPE)
  endif()
endfunction()

function(project_require_program name package)
  find_program(project_program_${name} ${name} PATHS /usr/sbin /sbin NO_CACHE)
  if(NOT project_program_${name})
    list(APPEND project_missing_packages "${package} (program ${name})")
    set(project_missing_packages "${project_missing_packages}" PARENT_SCOPE)
  endif()
endfunction()

# Linked: CTN is a static library with no CMake package of its own; the ODBC
# driver manager a plain library.
project_require_file(/usr/lib/ctn/libctn.a ctn-dev)
project_require_file(/usr/include/ctn/dicom.h ctn-dev)
find_library(project_odbc_library odbc NO_CACHE)
if(NOT project_odbc_library)
  list(APPEND project_missing_packages "unixodbc-dev (library odbc)")
endif()

# The linker: lld links the many test programs several times faster than the
# default one, which keeps a whole build within the CI's time on two cores.
project_require_program(ld.lld lld)

# Run by the programs and the tests.
project_require_file(/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so libsqliteodbc)
project_require_file(/usr/share/fonts/truetype/wqy/wqy-microhei.ttc fonts-wqy-microhei)
file(GLOB project_chi_sim /usr/share/tesseract-ocr/*/tessdata/chi_sim.traineddata)
if(NOT project_chi_sim)
  list(APPEND project_missing_packages "tesseract-ocr-chi-sim (chi_sim.traineddata)")
endif()
foreach(pair IN ITEMS
    python3:python3 storescu:dcmtk storescp:dcmtk echoscu:dcmtk dcmdump:dcmtk dcmprscp:dcmtk
    dcmcjpeg:dcmtk dump2dcm:dcmtk Orthanc:orthanc sqlite3:sqlite3 Xvfb:xvfb xvfb-run:xvfb
    xauth:xauth xdotool:xdotool import:imagemagick convert:imagemagick tesseract:tesseract-ocr
    xwd:x11-apps pdftotext:poppler-utils pdftoppm:poppler-utils strace:strace ss:iproute2
    xxd:xxd cjpeg:libjpeg-turbo-progs prlimit:util-linux)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 program)
  list(GET pair 1 package)
  project_require_program(${program} ${package})
endforeach()
foreach(pair IN ITEMS pydicom:python3-pydicom numpy:python3-numpy pyftpdlib:python3-pyftpdlib)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 module)
  list(GET pair 1 package)
  execute_process(COMMAND /usr/bin/python3 -c "import ${module}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    list(APPEND project_missing_packages "${package} (Python module ${module})")
  endif()
endforeach()

if(project_missing_packages)
  list(JOIN project_missing_packages "\n  " missing)
  message(FATAL_ERROR "Missing (scripts/install-deps installs them):\n  ${missing}")
endif()
