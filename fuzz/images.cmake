# libFuzzer targets for the image decoders and the image pack reader. Included by
# fuzz/CMakeLists.txt after talven_fuzz() is defined. Seeds: fuzz/corpus/<target>/, written by
# image_fuzz_seeds (built with the tests' fixture encoders):
#   ./build-fuzz/fuzz/gif_fuzz -max_total_time=60 fuzz/corpus/gif_fuzz
if(TARGET talven_graphics_image)
  target_compile_options(talven_graphics_image PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(talven_graphics_image INTERFACE -fsanitize=address,undefined)
  foreach(pair bmp_fuzz:1 png_fuzz:2 jpeg_fuzz:3 gif_fuzz:4)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 type)
    talven_fuzz(${name} SOURCES image_decode_fuzz.cpp DEPS talven_graphics_image)
    target_compile_definitions(${name} PRIVATE TALVEN_FUZZ_FILE_TYPE=${type})
  endforeach()
  talven_fuzz(image_pack_fuzz SOURCES image_pack_fuzz.cpp DEPS talven_graphics_image)
  if(TARGET talven_image_fixtures)
    add_executable(image_fuzz_seeds image_fuzz_seeds.cpp)
    target_link_libraries(image_fuzz_seeds PRIVATE talven_image_fixtures talven_graphics_image)
    target_compile_options(image_fuzz_seeds PRIVATE -Wno-missing-field-initializers)
    set_target_properties(image_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endif()
