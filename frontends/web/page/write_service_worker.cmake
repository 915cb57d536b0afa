# Writes the site's service worker after every build: the list of the site's files with the
# SHA-256 of each, and the build's version, the hash of that list. Unchanged files give the
# same worker byte for byte, so the browser keeps its cache.
#   cmake -DSITE=... -DTEMPLATE=... -P write_service_worker.cmake
include(${CMAKE_CURRENT_LIST_DIR}/page_files.cmake)
set(names index.html zarbset.html ${ZARB_PAGE_FILES} manifest.webmanifest icons/apple-192.png
    icons/apple-512.png icons/apple-maskable-192.png icons/apple-maskable-512.png zarb.js zarb.wasm
    zarbset.js zarbset.wasm)
set(FILES "")
foreach(name IN LISTS names)
  file(SHA256 ${SITE}/${name} hash)
  string(APPEND FILES "  '${name}': '${hash}',\n")
endforeach()
string(SHA256 VERSION "${FILES}")
string(SUBSTRING ${VERSION} 0 16 VERSION)
configure_file(${TEMPLATE} ${SITE}/service_worker.js @ONLY)
