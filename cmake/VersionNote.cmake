# The program's version resource: an ELF note in section ".note.norvia.version"
# with owner "Norvia", type 1 and the version text "a.b.c.d" as descriptor.
# readelf -n shows it; GetFileCrc reads it without running the file.

set(NORVIA_VERSION_NOTE_SOURCE ${CMAKE_BINARY_DIR}/generated/version_note.c)
set(NORVIA_VERSION_TEXT "${PROJECT_VERSION}")
string(LENGTH "${NORVIA_VERSION_TEXT}" _len)
math(EXPR NORVIA_VERSION_DESCSZ "${_len} + 1")
math(EXPR NORVIA_VERSION_DESC_PADDED "(${NORVIA_VERSION_DESCSZ} + 3) / 4 * 4")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_note.c.in ${NORVIA_VERSION_NOTE_SOURCE} @ONLY)

# norvia_add_version_note(<executable target>)
function(norvia_add_version_note target)
  target_sources(${target} PRIVATE ${NORVIA_VERSION_NOTE_SOURCE})
endfunction()
