# cmake -DIN=README.md -DOUT=FILE -DSECTION="## Heading" -P readme_section.cmake:
# the README's section of that heading, up to the next heading of its level,
# as a document of its own (the package's monitoring.md).
file(READ ${IN} text)
string(FIND "${text}" "\n${SECTION}\n" start)
if(start LESS 0)
  message(FATAL_ERROR "${IN} has no section \"${SECTION}\"")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${text}" ${start} -1 text)
string(LENGTH "${SECTION}\n" heading)
string(SUBSTRING "${text}" ${heading} -1 rest)
string(FIND "${rest}" "\n## " end)
if(end GREATER_EQUAL 0)
  math(EXPR end "${end} + ${heading} + 1")
  string(SUBSTRING "${text}" 0 ${end} text)
endif()
file(WRITE ${OUT} "${text}")
