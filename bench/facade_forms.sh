#!/usr/bin/env bash
# Fills the 1,000 text fields of a reportlab form by title through the facade
# (pdf_fields) and saves, with NeedAppearances true and false, beside
# pdftk fill_form with the same values, in one run. Each program runs RUNS
# times; the best counts.
#
#   bench/facade_forms.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: facade_forms.sh BUILD_DIR [RUNS]}
runs=${2:-3}
driver=$(realpath "$build/bench/pdf_fields")
source "$(dirname "$(realpath "$0")")/timing.sh"
enter_work_dir

/usr/bin/python3 - <<'PY'
from reportlab.pdfgen import canvas
c = canvas.Canvas("form.pdf", pagesize=(612, 792))
for page in range(20):
    for row in range(50):
        n = page * 50 + row
        c.acroForm.textfield(name="f%04d" % n, x=40 + (row % 2) * 280, y=740 - (row // 2) * 28,
                             width=260, height=22, value="")
    c.showPage()
c.save()
with open("values.fdf", "w") as fdf:
    fdf.write("%FDF-1.2\n1 0 obj << /FDF << /Fields [\n")
    for n in range(1000):
        fdf.write("<< /T (f%04d) /V (value %d) >>\n" % (n, n))
    fdf.write("] >> >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")
PY
values=()
for n in $(seq 0 999); do values+=("$(printf 'f%04d=value %d' "$n" "$n")"); done

true_time=$(best "$driver" --need-appearances 1 form.pdf "${values[@]}" ours_true.pdf)
false_time=$(best "$driver" --need-appearances 0 form.pdf "${values[@]}" ours_false.pdf)
pdftk_time=$(best pdftk form.pdf fill_form values.fdf output pdftk.pdf)
for f in ours_true ours_false pdftk; do
  printf '%-12s %s filled, %s bytes\n' "$f" \
    "$(pdftk "$f.pdf" dump_data_fields_utf8 | grep -c '^FieldValue: value')" "$(stat -c %s "$f.pdf")"
done
printf '%-32s %9.3fs  ratio %.2f\n' "pdf_fields NeedAppearances true" "$true_time" \
  "$(echo "$true_time / $pdftk_time" | bc -l)"
printf '%-32s %9.3fs  ratio %.2f\n' "pdf_fields NeedAppearances false" "$false_time" \
  "$(echo "$false_time / $pdftk_time" | bc -l)"
printf '%-32s %9.3fs\n' "pdftk fill_form" "$pdftk_time"
