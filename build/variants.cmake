# The seven deliverables and the two host builds differ only in the settings below, which the
# presets in CMakePresets.json fix:
#   QUERNEL_DELIVERABLE  name suffix of the executable (quernel-<name>); empty for host builds
#   QUERNEL_OS           linux or freebsd: the platform the program is built for
#   QUERNEL_LINK         static (everything) or shared-libc (shared C and math libraries,
#                        the C++ standard library linked statically)
#   QUERNEL_CMOV         corrections by conditional moves
#   QUERNEL_SSE2         the general power uses the two-lane SSE2 routine
#   QUERNEL_M32          32-bit x86 code
#   QUERNEL_IFMA         x86-64 builds: the AVX-512 IFMA lane kernels, taken where the processor
#                        has them (OFF measures the portable kernels that the deliverables use)
#   QUERNEL_FREEBSD_LAYER  stand in for the FreeBSD platform on a non-FreeBSD build host
#   QUERNEL_SANITIZE     AddressSanitizer and UndefinedBehaviorSanitizer (host development build)
#   QUERNEL_LIBFUZZER    libFuzzer coverage and fuzz targets (host-fuzz, built with clang)
set(QUERNEL_DELIVERABLE "" CACHE STRING "deliverable name, empty for a host build")
set(QUERNEL_OS "linux" CACHE STRING "linux or freebsd")
set(QUERNEL_LINK "default" CACHE STRING "static, shared-libc or default")
option(QUERNEL_CMOV "conditional-move corrections" ON)
option(QUERNEL_SSE2 "SSE2 general power" ON)
option(QUERNEL_M32 "32-bit x86 build" OFF)
option(QUERNEL_IFMA "AVX-512 IFMA lane kernels in x86-64 builds" ON)
option(QUERNEL_SANITIZE "ASan and UBSan" OFF)
if(QUERNEL_OS STREQUAL "freebsd" AND NOT CMAKE_SYSTEM_NAME STREQUAL "FreeBSD")
  set(_layer_default ON)
else()
  set(_layer_default OFF)
endif()
option(QUERNEL_FREEBSD_LAYER "emulate the FreeBSD platform on this host" ${_layer_default})

if(QUERNEL_DELIVERABLE STREQUAL "")
  set(QUERNEL_EXE_NAME quernel)
else()
  set(QUERNEL_EXE_NAME quernel-${QUERNEL_DELIVERABLE})
endif()

set(_defs QUERNEL_CMOV=$<BOOL:${QUERNEL_CMOV}> QUERNEL_SSE2=$<BOOL:${QUERNEL_SSE2}>
          QUERNEL_IFMA=$<BOOL:${QUERNEL_IFMA}>)
if(QUERNEL_OS STREQUAL "freebsd")
  list(APPEND _defs QUERNEL_FREEBSD=1)
  if(QUERNEL_FREEBSD_LAYER)
    list(APPEND _defs QUERNEL_FREEBSD_LAYER=1)
  endif()
else()
  list(APPEND _defs QUERNEL_FREEBSD=0)
endif()
add_compile_definitions(${_defs})

if(QUERNEL_M32)
  # Instruction sets: i586 has no conditional moves, i686 adds them, pentium4 adds SSE2.
  # Floating point stays on the x87 unit in every deliverable.
  if(QUERNEL_SSE2)
    set(_arch -march=pentium4 -mfpmath=387)
  elseif(QUERNEL_CMOV)
    set(_arch -march=i686 -mno-sse -mfpmath=387)
  else()
    set(_arch -march=i586 -mno-sse -mfpmath=387)
  endif()
  add_compile_options(-m32 ${_arch})
  add_link_options(-m32)
endif()

if(QUERNEL_LINK STREQUAL "static")
  add_link_options(-static)
elseif(QUERNEL_LINK STREQUAL "shared-libc")
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

# Fuzzing build (clang, the host-fuzz preset): coverage for libFuzzer in every library; the
# fuzz targets link libFuzzer itself (tests/fuzz).
option(QUERNEL_LIBFUZZER "build the fuzz targets with libFuzzer (clang)" OFF)
if(QUERNEL_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QUERNEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

add_compile_options(-Wall -Wextra)
# The kernels' GCC-only pragmas (target options, GCC warning names) mean nothing to clang,
# which builds the fuzz targets.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wno-unknown-pragmas -Wno-unknown-warning-option)
endif()
