# SPDX-License-Identifier: MIT
# Writes the page's service worker (TEMPLATE) into OUT, its cache named by a hash of the files it
# keeps (FILES, comma-separated, in DIR), and with their list.
#   cmake -DTEMPLATE=sw.js -DOUT=build/web/sw.js -DDIR=build/web -DFILES=a,b,c -P web_version.cmake
string(REPLACE "," ";" files "${FILES}")
set(hashes "")
foreach(file IN LISTS files)
  file(SHA256 "${DIR}/${file}" hash)
  string(APPEND hashes "${file} ${hash}\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 version)
string(REPLACE "," "', '" quoted "${FILES}")
file(READ "${TEMPLATE}" text)
string(REPLACE "@WEB_VERSION@" "${version}" text "${text}")
string(REPLACE "@WEB_FILES@" "${quoted}" text "${text}")
file(WRITE "${OUT}" "${text}")
