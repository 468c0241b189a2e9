# Settings shared by every target of the project's own code.
function(daymark_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(DAYMARK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports -Wrestrict on inlined std::string concatenation and
  # -Wmaybe-uninitialized on std::variant moves at -O2 and above (known
  # false positives of that release), which would break optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  endif()
  # GCC takes a unity unit's sources for headers, where a type that holds
  # a file-local type would be a fault; in a source file it is not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  # clang asks for braces around every subobject of an aggregate (std::array
  # of records); the project writes them flat, as C++ allows.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-missing-braces)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Sources of a folder tree, picked up as files are added.
function(daymark_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A static library needs one source even while its folders are still empty.
function(daymark_nonempty var)
  set(files ${${var}})
  list(FILTER files INCLUDE REGEX "\\.cpp$")
  if(NOT files)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(${var} ${${var}} ${empty} PARENT_SCOPE)
  endif()
endfunction()

# A precompiled header without its time stamp, so that ccache can reuse it.
function(daymark_pch_cacheable target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# The tests' own code: no libFuzzer coverage hooks (only the libraries that
# the fuzz targets reach carry them), and no UndefinedBehaviorSanitizer
# checks of its own. Those checks, with AddressSanitizer instrumenting them
# in turn, more than double the time a test file takes to compile; the code
# under test keeps both sanitizers, the test code keeps AddressSanitizer,
# and every program links both runtimes.
function(daymark_test_code target)
  # GoogleTest's assertions are each an if/else guarded against a dangling
  # else, which GCC still reports under an if without braces; and GCC 12
  # reports -Warray-bounds and -Wstringop-overflow on inlined std::string
  # concatenation in the tests' expected texts (false positives of that
  # release).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
    endif()
  endif()
  if(DAYMARK_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(DAYMARK_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()
