# The two documents Debian asks of every package, made from the project's
# own LICENSE and CHANGELOG.md, so that each fact is written once:
# - copyright, in Debian's machine-readable format 1.0, with the license's
#   text under the name Debian gives it (the MIT license is "Expat");
# - changelog.gz, CHANGELOG.md's entries in Debian's changelog format.
# Both are installed only into the Debian package (component debian).

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(debian_documents_dir ${PROJECT_BINARY_DIR}/generated/debian)

# Reads a text file into a list of its lines, blank ones kept. A list
# separator in the text is kept as a placeholder, put back by
# debian_restore_semicolons.
function(debian_read_lines file out)
  file(READ ${file} text)
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(debian_restore_semicolons var)
  string(REPLACE "@SEMICOLON@" ";" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# Writes a generated document, leaving the file and its time alone when
# its text is unchanged, so that what is built from it is not rebuilt.
function(debian_write_document name text)
  file(WRITE ${debian_documents_dir}/${name}.new "${text}")
  file(COPY_FILE ${debian_documents_dir}/${name}.new ${debian_documents_dir}/${name} ONLY_IF_DIFFERENT)
  file(REMOVE ${debian_documents_dir}/${name}.new)
endfunction()

# The day of the week of a date, as RFC 2822 names it (Sakamoto's method:
# January and February count as months 13 and 14 of the year before, so
# the leap day falls at the end of the counted year).
function(debian_weekday year month day out)
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# copyright: the license's text below its copyright line, each line
# indented by one space and a blank line written " .", as the format asks.
debian_read_lines(${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_body "")
set(past_copyright_line OFF)
foreach(line IN LISTS license_lines)
  if(past_copyright_line)
    if(line STREQUAL "")
      string(APPEND license_body " .\n")
    else()
      string(APPEND license_body " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(license_holder "${CMAKE_MATCH_1}")
    set(past_copyright_line ON)
  endif()
endforeach()
if(NOT past_copyright_line)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
string(REGEX REPLACE "^ \\.\n" "" license_body "${license_body}")
debian_restore_semicolons(license_body)
debian_write_document(copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${license_holder}
License: Expat
${license_body}")

# changelog: each entry of CHANGELOG.md, a heading "## VERSION (YYYY-MM-DD)"
# and its items "- text" with continuation lines indented by two spaces,
# becomes Debian's stanza, its items "  * text". The newest entry comes
# first and must be this version's, so that a release never goes out
# with the changelog of another.
debian_read_lines(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(debian_changelog "")
set(entry_trailer "")
set(newest_version "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    set(day_text ${CMAKE_MATCH_4})
    math(EXPR month "1${CMAKE_MATCH_3} - 100")
    math(EXPR day "1${CMAKE_MATCH_4} - 100")
    if(newest_version STREQUAL "")
      set(newest_version ${version})
    endif()
    debian_weekday(${year} ${month} ${day} weekday)
    math(EXPR month_index "${month} - 1")
    list(GET month_names ${month_index} month_name)
    string(APPEND debian_changelog "${entry_trailer}"
           "${WEAPONS_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n")
    set(entry_trailer "\n -- ${WEAPONS_PACKAGE_MAINTAINER}  ${weekday}, ${day_text} ${month_name} ${year} 00:00:00 +0000\n\n")
  elseif(newest_version STREQUAL "")
    continue()
  elseif(line MATCHES "^- (.*)$")
    string(APPEND debian_changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)$")
    string(APPEND debian_changelog "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md: not a heading, an item or its continuation: ${line}")
  endif()
endforeach()
if(NOT newest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is for \"${newest_version}\", "
                      "not for this version, ${PROJECT_VERSION}: add its entry")
endif()
string(REGEX REPLACE "\n\n$" "\n" entry_trailer "${entry_trailer}")
string(APPEND debian_changelog "${entry_trailer}")
string(REPLACE "`" "" debian_changelog "${debian_changelog}")
debian_restore_semicolons(debian_changelog)
debian_write_document(changelog "${debian_changelog}")

# gzip -n leaves out the name and time, so that the same sources make the
# same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
  OUTPUT ${debian_documents_dir}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${debian_documents_dir}/changelog
  DEPENDS ${debian_documents_dir}/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian_documents ALL DEPENDS ${debian_documents_dir}/changelog.gz)

install(FILES ${debian_documents_dir}/copyright ${debian_documents_dir}/changelog.gz
        DESTINATION ${WEAPONS_INSTALL_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
