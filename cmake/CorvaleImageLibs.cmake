# The imaging libraries the core links, chosen per program.
#
# corvale_core links them through the interface target corvale_image_libs. A program that sets
# its target property CORVALE_STATIC_IMAGE_LIBS to ON (corvale_link_static_image_libs below)
# gets the libraries' static archives, libtiff with the codec libraries it was built with;
# every other program, and the core's own compilation, get the imported targets of the find
# modules (JPEG::JPEG, PNG::PNG, GIF::GIF, TIFF::TIFF), shared libraries on Linux.
#
# Why: the dynamic loader's work for libstdc++ and the imaging libraries (16 shared libraries,
# about 3,000 relocations, libtiff alone bringing seven) costs about 5 ms on every start of
# corvale-render, a fifth of opening a 1-megapixel JPEG. Linked statically, only the objects
# the program uses are kept and only libc and libm are left to load.
#
# Needs find_package(JPEG PNG GIF TIFF) first. Linux only: the Windows builds link everything
# statically already (their toolchain files and the static libtiff block of src/core).

add_library(corvale_image_libs INTERFACE)
set(corvale_static_image_libs_wanted "$<BOOL:$<TARGET_PROPERTY:CORVALE_STATIC_IMAGE_LIBS>>")

set(static_available OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CORVALE_STATIC_IMAGE_LIBS)
  # The archives are looked for first beside the shared libraries the find modules chose, so
  # that both come from the same installation as the headers the core is compiled with.
  set(shared_dirs "")
  foreach(library IN LISTS JPEG_LIBRARIES PNG_LIBRARIES GIF_LIBRARIES TIFF_LIBRARIES)
    if(IS_ABSOLUTE "${library}")
      get_filename_component(dir "${library}" DIRECTORY)
      list(APPEND shared_dirs "${dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES shared_dirs)
  set(static_archives jpeg png16 gif tiff webp zstd lzma Lerc jbig deflate z)
  set(missing "")
  foreach(name IN LISTS static_archives)
    find_library(CORVALE_STATIC_${name}_ARCHIVE NAMES lib${name}.a HINTS ${shared_dirs}
                 DOC "Static archive of lib${name}, for programs linked with CORVALE_STATIC_IMAGE_LIBS")
    if(CORVALE_STATIC_${name}_ARCHIVE)
      add_library(corvale_static::${name} STATIC IMPORTED)
      set_target_properties(corvale_static::${name} PROPERTIES
                            IMPORTED_LOCATION ${CORVALE_STATIC_${name}_ARCHIVE})
    else()
      list(APPEND missing lib${name}.a)
    endif()
  endforeach()
  if(missing)
    message(WARNING "CORVALE_STATIC_IMAGE_LIBS: ${missing} not found; corvale-render links the "
                    "shared imaging libraries (install libtiff-dev and the -dev packages it "
                    "depends on for the archives)")
  else()
    # Each archive with what it needs linked after it. The order of libtiff's codec libraries
    # is the one of its pkg-config file's Libs.private; LERC is C++ (the C++ driver links its
    # runtime).
    set(static_available ON)
    find_package(Threads REQUIRED)  # libzstd, liblzma and libwebp use threads
    find_library(CORVALE_MATH_LIBRARY m)
    set(math "")
    if(CORVALE_MATH_LIBRARY)
      set(math ${CORVALE_MATH_LIBRARY})
    endif()
    set_target_properties(corvale_static::png16 PROPERTIES
                          INTERFACE_LINK_LIBRARIES "corvale_static::z;${math}")
    set_target_properties(corvale_static::tiff PROPERTIES INTERFACE_LINK_LIBRARIES
      "corvale_static::webp;corvale_static::zstd;corvale_static::lzma;corvale_static::Lerc;corvale_static::jbig;corvale_static::jpeg;corvale_static::deflate;corvale_static::z;Threads::Threads;${math}")
    foreach(name webp zstd lzma)
      set_target_properties(corvale_static::${name} PROPERTIES
                            INTERFACE_LINK_LIBRARIES "Threads::Threads;${math}")
    endforeach()
    target_link_libraries(corvale_image_libs INTERFACE
      "$<${corvale_static_image_libs_wanted}:corvale_static::jpeg;corvale_static::png16;corvale_static::gif;corvale_static::tiff>")
  endif()
endif()

set_target_properties(corvale_image_libs PROPERTIES CORVALE_STATIC_AVAILABLE ${static_available})
if(static_available)
  target_link_libraries(corvale_image_libs INTERFACE
    "$<$<NOT:${corvale_static_image_libs_wanted}>:JPEG::JPEG;PNG::PNG;GIF::GIF;TIFF::TIFF>")
else()
  target_link_libraries(corvale_image_libs INTERFACE JPEG::JPEG PNG::PNG GIF::GIF TIFF::TIFF)
endif()

# Links `target` (a program linking corvale_core) with the imaging libraries' static archives
# and the C++ and GCC runtimes statically, where the archives were found. Not in sanitizer
# builds: AddressSanitizer intercepts entry points of the C++ runtime (__cxa_throw, which
# unpoisons the stack an exception unwinds) by interposing on the shared libstdc++, and a
# static one is linked past the interceptor. Sections no code refers to are dropped
# (--gc-sections): mostly libstdc++'s, 1.3 MB of a 5.3 MB program and 2,500 of its 4,000
# relocations, which the loader would otherwise apply at every start.
function(corvale_link_static_image_libs target)
  get_target_property(available corvale_image_libs CORVALE_STATIC_AVAILABLE)
  if(NOT available OR CORVALE_SANITIZE OR CORVALE_BUILD_FUZZ)
    return()
  endif()
  set_target_properties(${target} PROPERTIES CORVALE_STATIC_IMAGE_LIBS ON)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--gc-sections)
endfunction()
