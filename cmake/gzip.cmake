# cmake -DIN=FILE -DOUT=FILE.gz -P gzip.cmake: compresses as Debian wants it,
# best compression and no name or time stamp, so the same input gives the
# same bytes on every build.
execute_process(COMMAND gzip -9n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip -9n ${IN} failed: ${status}")
endif()
