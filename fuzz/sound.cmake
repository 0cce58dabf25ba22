# libFuzzer targets for sound files: wav_fuzz (the RIFF parser and WAV streaming) and ogg_fuzz
# (vorbisfile over our memory callbacks, and Ogg streaming). Included by fuzz/CMakeLists.txt
# after talven_fuzz() is defined. They build the streaming sources themselves, so nothing else of
# the engine needs the fuzzer's instrumentation. Seeds: fuzz/corpus/wav_fuzz, fuzz/corpus/ogg_fuzz,
# written by sound_fuzz_seeds:
#   ./build-fuzz/fuzz/ogg_fuzz -max_total_time=60 fuzz/corpus/ogg_fuzz
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_VORBISFILE IMPORTED_TARGET vorbisfile vorbis ogg)
if(FUZZ_VORBISFILE_FOUND)
  set(sound_fuzz_sources
    sound_stream_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/sound/mixer.cpp
    ${PROJECT_SOURCE_DIR}/src/sound/wav_file.cpp
    ${PROJECT_SOURCE_DIR}/src/sound/ogg_stream.cpp
    ${PROJECT_SOURCE_DIR}/src/sound/sound_stream.cpp)
  foreach(pair ogg_fuzz:1 wav_fuzz:2)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 kind)
    talven_fuzz(${name} SOURCES ${sound_fuzz_sources} DEPS PkgConfig::FUZZ_VORBISFILE talven_sound_filters)
    target_compile_definitions(${name} PRIVATE TALVEN_FUZZ_SOUND_KIND=${kind})
  endforeach()
  if(TARGET soundgen_lib AND TARGET talven_sound_fixture)
    add_executable(sound_fuzz_seeds sound_fuzz_seeds.cpp)
    target_include_directories(sound_fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(sound_fuzz_seeds PRIVATE talven_sound_fixture soundgen_lib)
    set_target_properties(sound_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endif()
