# In a sanitizer build, scripts/tsan.supp and scripts/lsan.supp are compiled
# into every program of the build (see SanitizerSuppressions.cpp.in) instead of
# being named in TSAN_OPTIONS and LSAN_OPTIONS: the tests that drop privileges
# run programs that could not read them from a private checkout.

# blinket_sanitizer_suppressions(): makes the object library; call before
# blinket_link_sanitizer_suppressions.
function(blinket_sanitizer_suppressions)
  set(tsan "${PROJECT_SOURCE_DIR}/scripts/tsan.supp")
  set(lsan "${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tsan}" "${lsan}")
  file(READ "${tsan}" BLINKET_TSAN_SUPP)
  file(READ "${lsan}" BLINKET_LSAN_SUPP)
  set(source "${PROJECT_BINARY_DIR}/generated/SanitizerSuppressions.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/SanitizerSuppressions.cpp.in" "${source}" @ONLY)
  add_library(blinket_sanitizer_suppressions OBJECT "${source}")
endfunction()

# blinket_link_sanitizer_suppressions(dir): links the suppressions into every
# executable defined in dir and the folders below it.
function(blinket_link_sanitizer_suppressions dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE blinket_sanitizer_suppressions)
    endif()
  endforeach()
  get_property(folders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    blinket_link_sanitizer_suppressions("${folder}")
  endforeach()
endfunction()
