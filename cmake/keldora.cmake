# keldora_library(NAME SOURCES file... [DEPS target...] [PACKAGES pkg-config-name...])
#   A static library target keldora_<NAME>; its include root is src/, so headers are included as
#   "platform/text/text.h".
function(keldora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PACKAGES" ${ARGN})
  add_library(keldora_${name} STATIC ${ARG_SOURCES})
  target_include_directories(keldora_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(keldora_${name} PUBLIC ${ARG_DEPS})
  if(ARG_PACKAGES)
    find_package(PkgConfig REQUIRED)
    foreach(pkg IN LISTS ARG_PACKAGES)
      string(MAKE_C_IDENTIFIER ${pkg} pkg_id)
      pkg_check_modules(PKG_${pkg_id} REQUIRED IMPORTED_TARGET ${pkg})
      target_link_libraries(keldora_${name} PUBLIC PkgConfig::PKG_${pkg_id})
    endforeach()
  endif()
endfunction()

# The shared folder beside the source tree unless said otherwise (a work tree kept elsewhere
# passes -DKELDORA_SHARED_DIR=...). The tests' own copies of the runtime-written tables are in
# tests/data.
set(KELDORA_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "Folder of the runtime-written fixtures")

# keldora_test(NAME SOURCES file... [DEPS target...] [TIMEOUT seconds])
#   A GoogleTest executable test_<NAME>, registered with CTest test by test, each given TIMEOUT
#   seconds (120 unless said). Tests find the project through KELDORA_SOURCE_DIR and its test data
#   (tests/data, the runtime-written tables among them) through KELDORA_DATA_DIR.
function(keldora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    KELDORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KELDORA_SHARED_DIR="${KELDORA_SHARED_DIR}"
    KELDORA_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    KELDORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
