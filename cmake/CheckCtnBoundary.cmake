# Run as a script (cmake -DROOT=<source folder> -DSTAMP=<file> -DFOLDERS=<a;b> -P ...):
# fails when a source outside platform/dicom and platform/dicom_net includes a
# CTN header by the "ctn/" path or the wrapper's private header Ctn.h. (A bare
# "dicom.h" fails to compile there already: only those two libraries have CTN's
# include path.) Touches STAMP when the tree is clean.
set(allowed "^platform/dicom(_net)?/")
set(offenders "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp"
       "${ROOT}/${folder}/*.c" "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "${allowed}")
      continue()
    endif()
    file(STRINGS "${ROOT}/${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](ctn/|platform/dicom/Ctn\\.h)")
    if(hits)
      list(APPEND offenders "${source}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "CTN is called only through platform/dicom (and platform/dicom_net's "
    "association layer); these sources include its headers:\n  ${listed}\n"
    "Add what they need to platform::DicomObject instead (platform/dicom/README.md).")
endif()
file(TOUCH "${STAMP}")
