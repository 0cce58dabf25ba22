# libFuzzer targets for the compiled-file readers of the script machine and the
# expression evaluator. Included by fuzz/CMakeLists.txt after talven_fuzz() is defined
# (so only with TALVEN_FUZZ=ON and clang):
#   ./build-fuzz/fuzz/kxl_fuzz -max_total_time=60

# talven_fuzz() instruments only the harness file; the readers live in the libraries, which
# need coverage instrumentation (for the fuzzer to find its way) and the sanitizers (to catch a
# bad read where it happens). Everything linking them gets the sanitizer runtime. (Better done
# once for the whole fuzz build before the subsystems are added, in the top-level
# CMakeLists.txt; this stays harmless then.)
foreach(lib talven_base talven_storage talven_vm talven_system kxc_lib)
  if(TARGET ${lib})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
  endif()
endforeach()
talven_fuzz(kxe_fuzz SOURCES kxe_fuzz.cpp DEPS talven_vm)
talven_fuzz(kxc_fuzz SOURCES kxc_fuzz.cpp DEPS talven_vm)
talven_fuzz(kxt_list_fuzz SOURCES kxt_list_fuzz.cpp DEPS talven_vm)
talven_fuzz(kxv_fuzz SOURCES kxv_fuzz.cpp DEPS talven_vm)
talven_fuzz(kxl_fuzz SOURCES kxl_fuzz.cpp DEPS talven_vm)
talven_fuzz(kxcfg_fuzz SOURCES kxcfg_fuzz.cpp DEPS talven_vm)
talven_fuzz(expression_fuzz SOURCES expression_fuzz.cpp DEPS talven_vm)
# A script file within a game compiled by kxc_lib, loaded and dispatched by the machine.
talven_fuzz(script_file_fuzz SOURCES script_file_fuzz.cpp DEPS talven_vm talven_system kxc_lib)
# The script compiler itself: source text in, compiled files or errors out.
talven_fuzz(kxc_source_fuzz SOURCES kxc_source_fuzz.cpp DEPS kxc_lib)
