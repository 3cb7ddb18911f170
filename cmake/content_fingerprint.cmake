cmake_minimum_required(VERSION 3.25)
# Writes the SHA-256 of a file into OUT, and leaves OUT untouched (its time too) when it already
# holds that sum: a rule that depends on OUT then runs again only when the file's content changed,
# not each time the file is written again the same (a program relinked from the same objects).
#   cmake -DIN=FILE -DOUT=FINGERPRINT -P content_fingerprint.cmake
file(SHA256 "${IN}" sum)
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL sum)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${sum}")
