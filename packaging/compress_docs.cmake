# Run by CPack on the staged files, before it packs them: a Debian package
# holds its manual pages and its changelog compressed, with gzip -9n (the
# most compression, and neither name nor time stored, so that the same
# files make the same package). make install leaves them plain.
foreach(file IN LISTS CPACK_TRAWL_COMPRESSED_FILES)
  set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${file}")
  execute_process(COMMAND gzip -9nf "${staged}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${staged}: ${failed}")
  endif()
endforeach()
