# Run by CPack once it has made the package. Asked with -D CPACK_TRAWL_LINT=ON,
# as make package asks, it has lintian check the package as Debian checks
# its own, and fails the run on any error or warning. The package test of
# make test does not ask: its build is sanitized, which no package ships.
if(CPACK_TRAWL_LINT)
  find_program(trawl_lintian lintian)
  if(NOT trawl_lintian)
    message(WARNING "lintian is not installed (Debian package lintian): the package is unchecked")
  else()
    # As root, lintian only asks to be told that this is meant.
    execute_process(COMMAND ${trawl_lintian} --allow-root --fail-on error,warning
                            ${CPACK_PACKAGE_FILES}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "lintian: the package has errors or warnings (${failed})")
    endif()
    message(STATUS "lintian: no errors or warnings in ${CPACK_PACKAGE_FILES}")
  endif()
endif()
