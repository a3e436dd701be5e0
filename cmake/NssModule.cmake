# The block index reader (app/nss, layer blinket_nss) and the glibc
# name-service module built on it, libnss_blinket.so.2 (target nss_blinket,
# app/nss/module). The module is loaded into every process on the machine, so
# it is built on its own terms: no exceptions, no RTTI, only its entry points
# exported, and linked against libc alone (no C++ runtime; -z defs makes any
# other need a link error). It never gets the sanitizers or the fuzzer's
# instrumentation, whose runtimes the programs that load it do not carry; the
# tests link the same sources instrumented (tests/unit/app/nss).
blinket_layer(blinket_nss app/nss)
target_compile_options(blinket_nss PRIVATE -fno-exceptions -fno-rtti)

file(GLOB nss_module_sources CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/app/nss/*.cpp" "${PROJECT_SOURCE_DIR}/app/nss/module/*.cpp")
add_library(nss_blinket SHARED ${nss_module_sources})
target_include_directories(nss_blinket PRIVATE "${PROJECT_SOURCE_DIR}")
set(nss_module_warnings -Wall -Wextra)
if(BLINKET_WERROR)
  list(APPEND nss_module_warnings -Werror)
endif()
set_target_properties(nss_blinket PROPERTIES
  PREFIX "lib" OUTPUT_NAME "nss_blinket" SUFFIX ".so.2"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  COMPILE_OPTIONS "${nss_module_warnings};-fno-exceptions;-fno-rtti"
  LINK_OPTIONS "-nodefaultlibs;-Wl,-z,defs;-Wl,-z,now;-Wl,-z,relro;-Wl,--as-needed")
target_link_libraries(nss_blinket PRIVATE c gcc)
