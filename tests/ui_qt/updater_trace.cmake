# The dialog program started from a terminal: its trace texts ("iDpi: ...", "SetScale: ...")
# appear on standard output only with --debug. Run as
#   cmake -DUPDATER=<halvane-updater> -P updater_trace.cmake
# on the offscreen platform; each run is ended after a few seconds, the window still open.
foreach(mode plain debug)
  set(arguments --simulate)
  if(mode STREQUAL "debug")
    list(APPEND arguments --debug)
  endif()
  execute_process(COMMAND ${UPDATER} ${arguments} TIMEOUT 4
                  OUTPUT_VARIABLE out_${mode} ERROR_VARIABLE err_${mode})
endforeach()
if(out_plain MATCHES "iDpi|SetScale|cnt:|EXIT_FUNC_TEST")
  message(FATAL_ERROR "trace texts without --debug:\n${out_plain}")
endif()
if(NOT out_debug MATCHES "iDpi: [0-9]+")
  message(FATAL_ERROR "no trace texts with --debug:\n${out_debug}${err_debug}")
endif()
