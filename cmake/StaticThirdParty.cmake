# Links the image, sound, font and compression libraries from their static archives instead of
# the shared ones. A player that loads a dozen shared libraries spends a large part of an empty
# game's start-up in the dynamic loader; with the archives it maps only the C library, libm and
# (when a window opens) the backend module. The archives come with the same -dev packages as the
# shared libraries. Where one is missing the build keeps the shared library and says so.
#
# Call after the find_package / pkg_check_modules calls that made the imported targets.

function(_talven_static_archive out)
  set(found "")
  foreach(name IN LISTS ARGN)
    find_library(_talven_archive_${name} NAMES lib${name}.a NO_CACHE)
    if(NOT _talven_archive_${name})
      set(${out} "" PARENT_SCOPE)
      message(STATUS "lib${name}.a not found: the third-party libraries stay shared")
      return()
    endif()
    list(APPEND found ${_talven_archive_${name}})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Points imported target `target` at `archive` and makes it bring `deps` to the link.
function(_talven_use_archive target archive deps)
  foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG
                   IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_MINSIZEREL)
    set_property(TARGET ${target} PROPERTY ${property} ${archive})
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${deps}")
endfunction()

_talven_static_archive(_talven_archives
  z png16 jpeg freetype brotlidec brotlicommon fontconfig expat vorbisfile vorbis ogg)
if(_talven_archives)
  list(GET _talven_archives 0 _z)
  list(GET _talven_archives 1 _png)
  list(GET _talven_archives 2 _jpeg)
  list(GET _talven_archives 3 _freetype)
  list(GET _talven_archives 4 _brotlidec)
  list(GET _talven_archives 5 _brotlicommon)
  list(GET _talven_archives 6 _fontconfig)
  list(GET _talven_archives 7 _expat)
  list(GET _talven_archives 8 _vorbisfile)
  list(GET _talven_archives 9 _vorbis)
  list(GET _talven_archives 10 _ogg)
  _talven_use_archive(ZLIB::ZLIB ${_z} "")
  _talven_use_archive(PNG::PNG ${_png} "ZLIB::ZLIB;m")
  _talven_use_archive(JPEG::JPEG ${_jpeg} "")
  _talven_use_archive(Freetype::Freetype ${_freetype}
    "PNG::PNG;ZLIB::ZLIB;${_brotlidec};${_brotlicommon};m")
  _talven_use_archive(Fontconfig::Fontconfig ${_fontconfig} "Freetype::Freetype;${_expat};m")
  # pkg-config's imported target is an interface library that lists the shared files.
  set_property(TARGET PkgConfig::VORBISFILE PROPERTY INTERFACE_LINK_LIBRARIES
    "${_vorbisfile};${_vorbis};${_ogg};m")
  message(STATUS "third-party libraries: static archives")
endif()
