# Writes OUT, a header naming a fixture recipe: one hash over the files in
# FILES (separated by |).
set(joined "")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  file(SHA256 "${file}" one)
  string(APPEND joined "${one}\n")
endforeach()
string(SHA256 recipe "${joined}")
file(WRITE "${OUT}" "#define SONAVEL_FIXTURE_RECIPE \"${recipe}\"\n")
