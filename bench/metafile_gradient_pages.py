#!/usr/bin/env python3
# Gradient pages of A0 for bench/metafile_sound.sh: LibreOffice drawings
# (its flat format) of a poster of four gradient shapes and of a page of
# gradient rectangles nested in one another, each gradient of LibreOffice's
# default colours, border and steps, turned; and the nesting as an SVG of
# linear and radial gradients for inkscape and LibreOffice.
#
#   metafile_gradient_pages.py SVG_DIR DRAWING_DIR
import os, sys

svg_dir, drawing_dir = sys.argv[1], sys.argv[2]
WIDTH_CM, HEIGHT_CM = 118.9, 84.1

def drawing(shapes):
    gradients = styles = body = ''
    for i, (kind, x, y, w, h, style, angle) in enumerate(shapes):
        gradients += (f'<draw:gradient draw:name="g{i}" draw:style="{style}" draw:start-color="#3465a4" '
                      f'draw:end-color="#ffffff" draw:start-intensity="100%" draw:end-intensity="100%" '
                      f'draw:angle="{angle}deg" draw:border="0%"/>')
        styles += (f'<style:style style:name="gr{i}" style:family="graphic"><style:graphic-properties '
                   f'draw:fill="gradient" draw:fill-gradient-name="g{i}"/></style:style>')
        body += f'<draw:{kind} draw:style-name="gr{i}" svg:x="{x:.2f}cm" svg:y="{y:.2f}cm" svg:width="{w:.2f}cm" svg:height="{h:.2f}cm"/>'
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:styles>{gradients}</office:styles>
<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="{WIDTH_CM}cm" fo:page-height="{HEIGHT_CM}cm"/></style:page-layout>{styles}</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:drawing><draw:page draw:name="page" draw:master-page-name="Default">{body}</draw:page></office:drawing></office:body></office:document>
'''

def nested(count, styles, angles):
    shapes = []
    for i in range(count):
        x, y = i * WIDTH_CM / (2 * count + 2), i * HEIGHT_CM / (2 * count + 2)
        shapes.append(('rect', x, y, WIDTH_CM - 2 * x, HEIGHT_CM - 2 * y, styles[i % len(styles)], angles[i % len(angles)]))
    return shapes

def write(path, text):
    with open(path, 'w') as f:
        f.write(text)

write(os.path.join(drawing_dir, 'poster.fodg'), drawing([
    ('rect', 2, 2, 56, 39, 'linear', 30), ('ellipse', 61, 2, 56, 39, 'axial', 45),
    ('rect', 2, 43, 56, 39, 'axial', 30), ('ellipse', 61, 43, 56, 39, 'linear', 30)]))
write(os.path.join(drawing_dir, 'poster-default.fodg'), drawing([
    ('rect', 2, 2, 56, 39, 'linear', 0), ('ellipse', 61, 2, 56, 39, 'linear', 0),
    ('rect', 2, 43, 56, 39, 'linear', 0), ('ellipse', 61, 43, 56, 39, 'linear', 0)]))
for count in (6, 12):
    write(os.path.join(drawing_dir, f'drawing-nested{count}.fodg'),
          drawing(nested(count, ['linear', 'axial', 'radial', 'ellipsoid', 'square', 'rectangular'], [30, 45, 60])))

W, H = 4494, 3179
for count in (6, 12):
    defs = rects = ''
    colours = [('#1040c0', '#f0e020'), ('#ffffff', '#c02020'), ('#20a040', '#ffffff')]
    for i in range(count):
        a, b = colours[i % 3]
        kind = 'linearGradient' if i % 2 == 0 else 'radialGradient'
        extent = ' x1="0" y1="0" x2="1" y2="1"' if i % 2 == 0 else ''
        defs += f'<{kind} id="g{i}"{extent}><stop offset="0" stop-color="{a}"/><stop offset="1" stop-color="{b}"/></{kind}>'
        x, y = i * W // (2 * count + 2), i * H // (2 * count + 2)
        rects += f'<rect x="{x}" y="{y}" width="{W - 2 * x}" height="{H - 2 * y}" fill="url(#g{i})"/>'
    write(os.path.join(svg_dir, f'nested{count}.svg'),
          f'<svg xmlns="http://www.w3.org/2000/svg" width="1189mm" height="841mm" viewBox="0 0 {W} {H}"><defs>{defs}</defs>{rects}</svg>\n')
