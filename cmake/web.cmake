# The browser build: the same core sources, the WebHID backend and the page, with Debian's
# emscripten (`emcmake cmake`, see `make web`). Threads are WebAssembly threads (a Web Worker
# each); the update's worker blocks while the page's main thread does WebHID's asynchronous
# calls.
find_package(Threads REQUIRED)
add_compile_options(-pthread)
add_link_options(-pthread)

foreach(folder ${HALVANE_CORE_FOLDERS})
  add_subdirectory(src/${folder})
endforeach()
add_subdirectory(src/hid/webhid)
add_subdirectory(src/ui/web)

if(HALVANE_WITH_TESTS)
  # The core's tests that need no desktop, run under node (tests/web/run-node-tests.sh).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/web)
endif()
