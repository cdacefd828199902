# Runs codecbench on a small file and checks that it reports every codec.
execute_process(COMMAND ${BINARY} ${INPUT} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "codecbench exited with ${result}: ${errors}")
endif()
set(pattern "^sha256 [0-9.]+ MB/s\nmd5 [0-9.]+ MB/s\nb64enc [0-9.]+ MB/s\nb64dec [0-9.]+ MB/s\ncrc32 [0-9.]+ MB/s\ncopy [0-9.]+ MB/s\n$")
if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "unexpected codecbench output:\n${output}")
endif()
