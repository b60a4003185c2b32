# Per-target settings shared by every target of the project: language level,
# warnings and, when asked for, the sanitizers. Nothing here is project-wide.
function(corvale_target_defaults target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    if(CORVALE_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(CORVALE_BUILD_FUZZ)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    if(CORVALE_SANITIZE OR CORVALE_BUILD_FUZZ)
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                               -fno-sanitize-recover=all -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    # A 32-bit Windows program may use the addresses above 2 GiB: all 4 GiB on 64-bit Windows,
    # 3 GiB on a 32-bit Windows started so.
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE -Wl,--large-address-aware)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
    if(CORVALE_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
