# Fails when a static library outside src/platform calls the host or a platform library directly.
# Run as: cmake -DNM=<nm> -DLIBRARY=<archive> -DSTAMP=<file> -P CheckPlatformCalls.cmake
#
# The check reads the archive's undefined symbols: a call of open, read, stat, fopen, iconv,
# localtime_r (and their 64-bit and fortified variants) or of any SDL_, FT_, Fc or gl function
# names the object file that made it. So does any std::filesystem function that asks the host
# (listing a folder, a path's status or size, absolute, canonical and current paths, creating,
# removing and renaming): only the path type's own members, which work on the text of a path,
# pass. Engine code reaches those services through the interfaces of src/platform instead.
set(forbidden
    "open|open64|openat|openat64|__open_2|__open64_2|creat|creat64"
    "read|__read_chk|pread|pread64|__pread_chk|__pread64_chk|readv|preadv|preadv64"
    "stat|stat64|fstat|fstat64|lstat|lstat64|fstatat|fstatat64|statx"
    "__xstat|__xstat64|__fxstat|__fxstat64|__lxstat|__lxstat64|__fxstatat|__fxstatat64"
    "fopen|fopen64|freopen|freopen64|fdopen"
    "iconv|iconv_open|iconv_close"
    "localtime|localtime_r|gmtime_r|mktime"
    "SDL_[A-Za-z0-9_]+|FT_[A-Za-z0-9_]+|Fc[A-Z][A-Za-z0-9_]*|gl[A-Z][A-Za-z0-9_]*")
list(JOIN forbidden "|" pattern)
# Every function of namespace std::filesystem (mangled "_ZNSt10filesystem...", const members
# "_ZNKSt10filesystem...") except the ones that touch no host: the members of path (in the
# __cxx11 inline namespace or not), its hash, and the error type.
set(filesystem_pattern "_ZNK?St10filesystem[A-Za-z0-9_]+")
set(filesystem_text_only "^_ZNK?St10filesystem(7__cxx11)?(4path|10hash_value|16filesystem_error)")

execute_process(COMMAND ${NM} -A -u -P ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result ERROR_QUIET)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${LIBRARY}")
endif()
find_program(CXXFILT NAMES c++filt)
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  # "archive[object.o]: symbol U ..."
  if(line MATCHES "^([^ ]+): (${pattern}) U")
    list(APPEND found "  ${CMAKE_MATCH_1} calls ${CMAKE_MATCH_2}")
  elseif(line MATCHES "^([^ ]+): (${filesystem_pattern}) U")
    set(object ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    if(NOT symbol MATCHES "${filesystem_text_only}")
      set(readable ${symbol})
      if(CXXFILT)
        execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE readable
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
      list(APPEND found "  ${object} calls ${readable}")
    endif()
  endif()
endforeach()
if(found)
  list(JOIN found "\n" report)
  message(FATAL_ERROR
          "platform calls outside src/platform (use the interfaces of src/platform):\n${report}")
endif()
file(TOUCH ${STAMP})
