# The hardening that distributions build their programs with: checked
# buffer functions, stack protection, position-independent executables and
# a read-only, fully bound table of library calls (relro, bindnow).
# Sanitizer and fuzzing builds instrument the code their own way and go
# without it.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# _FORTIFY_SOURCE works only where the compiler optimizes; glibc warns
# about it in a Debug build.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# These two exist for some processors only.
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "IFD_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-Wl,-z,relro -Wl,-z,now)
