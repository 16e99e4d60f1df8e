// The EMF player over QPainter.
#include "imaging/qt/qtmetafile.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/io/pxstreams.h"
#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/FontService.h"

namespace folio::imaging {
namespace {

using namespace folio::metafile;

// Saved states beyond this depth are counted, not kept: a metafile cannot
// make the player hold more than this many copies of its state.
constexpr size_t kMaxSavedStates = 4096;
// Polygons and texts beyond these sizes are not drawn (GDI has limits too).
constexpr uint32_t kMaxPoints = 1u << 22;
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 26;

enum : uint32_t {
  kNullBrush = 5,
  kWhitePen = 6,
  kBlackPen = 7,
  kNullPen = 8,
  kDcBrush = 18,
  kDcPen = 19,
};
enum : int32_t {
  MM_TEXT = 1,
  MM_LOMETRIC,
  MM_HIMETRIC,
  MM_LOENGLISH,
  MM_HIENGLISH,
  MM_TWIPS,
  MM_ISOTROPIC,
  MM_ANISOTROPIC
};
enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum : uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
enum : uint32_t { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
constexpr uint32_t kBlackness = 0x00000042, kWhiteness = 0x00FF0062;

QColor ColorOf(uint32_t Value) {
  const uint32_t rgb = ResolveColorRef(Value);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QPointF PointOf(const TEmfPoint& P) { return QPointF(P.X, P.Y); }
QRectF RectOf(const TEmfRect& R) { return QRectF(QPointF(R.Left, R.Top), QPointF(R.Right, R.Bottom)); }

struct TFontSpec {
  int32_t Height = 0;
  int32_t Escapement = 0;
  int32_t Weight = 400;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint8_t CharSet = 1;
  std::u16string Face = u"Arial";
};

// A pen as GDI keeps it: width in logical units (0: one device pixel).
struct TPenSpec {
  bool Null = false;
  QColor Color = Qt::black;
  double Width = 0;
  Qt::PenStyle Style = Qt::SolidLine;
  Qt::PenCapStyle Cap = Qt::RoundCap;
  Qt::PenJoinStyle Join = Qt::RoundJoin;
};

struct TObject {
  enum TKind { okNone, okPen, okBrush, okFont } Kind = okNone;
  TPenSpec Pen;
  QBrush Brush;
  TFontSpec Font;
};

struct TDcState {
  int32_t MapMode = MM_TEXT;
  QPointF WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
  QTransform World;
  TPenSpec Pen;
  QBrush Brush{Qt::white};
  TFontSpec Font;
  QColor TextColor = Qt::black;
  QColor BkColor = Qt::white;
  int32_t BkMode = 2;  // opaque
  uint32_t TextAlign = 0;
  Qt::FillRule FillRule = Qt::OddEvenFill;
  QPointF Position;
  int32_t ArcDirection = 1;  // counter-clockwise
  float MiterLimit = 10;
  bool HasClip = false;
  QPainterPath Clip;  // in the image's pixels
};

// One installed face and its glyphs as paths in 1/1000 em, y downwards.
struct TFaceCache {
  std::unique_ptr<folio::TFontFace> Face;
  std::map<char32_t, std::pair<QPainterPath, double>> Glyphs;  // path, advance
};

class TEmfPlayer {
public:
  TEmfPlayer(TEmfReader& Reader, QImage& Target, bool BottomUp);
  void Play();

private:
  void Handle(const TEmfRecord& R);

  // The transform of logical units to the image's pixels.
  QTransform LogicalToImage() const;
  QTransform DeviceToImage() const { return fBase * fFlip; }
  void ApplyPainter(bool WithPen, bool WithBrush);
  void ApplyClip();
  void SetClip(const QPainterPath& Path, uint32_t Mode);

  // Drawing: into the open path bracket, or onto the image.
  void DrawPath(const QPainterPath& Path, bool Fill, bool Stroke);
  void Polygon(const std::vector<TEmfPoint>& Points, bool Close);
  void PolyPoly(const TEmfRecord& R, bool Short, bool Close);
  void Bezier(const std::vector<TEmfPoint>& Points, bool FromCurrent);
  void ArcShape(const TEmfRecord& R, int Kind);
  void Text(const TEmfRecord& R, bool Wide);
  void Bitmap(const TEmfRecord& R);
  QImage DibImage(const TDibView& Dib) const;
  TFaceCache* FaceFor(const TFontSpec& Font);
  void Select(uint32_t Index);
  void Create(uint32_t Index, TObject Object);
  void MapModeChanged();
  void Save();
  void Restore(int32_t Count);

  TEmfReader& fReader;
  QImage& fTarget;
  QPainter fPainter;
  QTransform fBase;  // reference-device pixels to the picture's pixels (y downwards)
  QTransform fFlip;  // the picture's pixels to the image's rows
  double fDevicePerMmX = 96 / 25.4, fDevicePerMmY = 96 / 25.4;
  TDcState fDc;
  std::vector<TDcState> fSaved;
  uint64_t fUncountedSaves = 0;
  std::vector<TObject> fObjects;
  bool fInPath = false;
  QPainterPath fPath;  // logical units of the transform current at its start
  bool fClipApplied = false;
  std::map<std::string, std::unique_ptr<TFaceCache>> fFaces;
};

TEmfPlayer::TEmfPlayer(TEmfReader& Reader, QImage& Target, bool BottomUp)
    : fReader(Reader), fTarget(Target), fObjects(Reader.Header().Handles) {
  const TEmfHeader& h = Reader.Header();
  if (h.DeviceCx > 0 && h.DeviceCy > 0 && h.MillimetersCx > 0 && h.MillimetersCy > 0) {
    fDevicePerMmX = static_cast<double>(h.DeviceCx) / h.MillimetersCx;
    fDevicePerMmY = static_cast<double>(h.DeviceCy) / h.MillimetersCy;
  }
  // The frame (0.01 mm) in reference-device pixels, stretched over the image.
  const double left = h.Frame.Left * fDevicePerMmX / 100, top = h.Frame.Top * fDevicePerMmY / 100;
  const double width = (static_cast<double>(h.Frame.Right) - h.Frame.Left) * fDevicePerMmX / 100;
  const double height = (static_cast<double>(h.Frame.Bottom) - h.Frame.Top) * fDevicePerMmY / 100;
  if (width > 0 && height > 0) {
    fBase = QTransform::fromTranslate(-left, -top) *
            QTransform::fromScale(Target.width() / width, Target.height() / height);
  }
  if (BottomUp) fFlip = QTransform(1, 0, 0, -1, 0, Target.height());
}

void TEmfPlayer::Play() {
  if (!fPainter.begin(&fTarget)) return;
  fPainter.setRenderHint(QPainter::Antialiasing, false);
  fPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  TEmfRecord record;
  while (fReader.Next(record)) {
    try {
      Handle(record);
    } catch (const std::exception&) {
      // A record too short for its fields is skipped; the next one plays.
    }
  }
  fPainter.end();
}

QTransform TEmfPlayer::LogicalToImage() const {
  double sx = 1, sy = 1;
  if (fDc.MapMode == MM_ISOTROPIC || fDc.MapMode == MM_ANISOTROPIC) {
    if (fDc.WindowExt.x() != 0 && fDc.WindowExt.y() != 0) {
      sx = fDc.ViewportExt.x() / fDc.WindowExt.x();
      sy = fDc.ViewportExt.y() / fDc.WindowExt.y();
    }
    if (fDc.MapMode == MM_ISOTROPIC) {
      const double s = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(s, sx);
      sy = std::copysign(s, sy);
    }
  } else if (fDc.MapMode != MM_TEXT) {
    // Fixed units, y upwards.
    static constexpr double kMillimetres[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
    const double mm = kMillimetres[std::clamp(fDc.MapMode, 0, 6)];
    sx = mm * fDevicePerMmX;
    sy = -mm * fDevicePerMmY;
  }
  const QTransform windowToViewport(sx, 0, 0, sy, fDc.ViewportOrg.x() - fDc.WindowOrg.x() * sx,
                                    fDc.ViewportOrg.y() - fDc.WindowOrg.y() * sy);
  return fDc.World * windowToViewport * fBase * fFlip;
}

void TEmfPlayer::ApplyClip() {
  if (fClipApplied) return;
  fPainter.resetTransform();
  if (fDc.HasClip)
    fPainter.setClipPath(fDc.Clip);
  else
    fPainter.setClipping(false);
  fClipApplied = true;
}

void TEmfPlayer::SetClip(const QPainterPath& Path, uint32_t Mode) {
  QPainterPath whole;
  whole.addRect(QRectF(0, 0, fTarget.width(), fTarget.height()));
  const QPainterPath current = fDc.HasClip ? fDc.Clip : whole;
  switch (Mode) {
    case RGN_AND:
      fDc.Clip = current.intersected(Path);
      break;
    case RGN_OR:
      fDc.Clip = current.united(Path);
      break;
    case RGN_XOR:
      fDc.Clip = current.united(Path).subtracted(current.intersected(Path));
      break;
    case RGN_DIFF:
      fDc.Clip = current.subtracted(Path);
      break;
    case RGN_COPY:
      fDc.Clip = Path;
      break;
    default:
      return;
  }
  fDc.HasClip = true;
  fClipApplied = false;
}

void TEmfPlayer::ApplyPainter(bool WithPen, bool WithBrush) {
  ApplyClip();
  const QTransform transform = LogicalToImage();
  fPainter.setTransform(transform);
  if (WithPen && !fDc.Pen.Null) {
    QPen pen(fDc.Pen.Color);
    pen.setStyle(fDc.Pen.Style);
    pen.setCapStyle(fDc.Pen.Cap);
    pen.setJoinStyle(fDc.Pen.Join);
    pen.setMiterLimit(fDc.MiterLimit);
    // A pen thinner than a pixel draws one pixel wide, as GDI's do.
    const double scale = std::sqrt(std::abs(transform.determinant()));
    if (fDc.Pen.Width * scale <= 1) {
      pen.setWidth(0);
      pen.setCosmetic(true);
    } else {
      pen.setWidthF(fDc.Pen.Width);
    }
    fPainter.setPen(pen);
  } else {
    fPainter.setPen(Qt::NoPen);
  }
  fPainter.setBrush(WithBrush ? fDc.Brush : QBrush(Qt::NoBrush));
}

void TEmfPlayer::DrawPath(const QPainterPath& Path, bool Fill, bool Stroke) {
  if (fInPath) {
    fPath.addPath(Path);
    return;
  }
  ApplyPainter(Stroke, Fill);
  QPainterPath path = Path;
  path.setFillRule(fDc.FillRule);
  fPainter.drawPath(path);
}

void TEmfPlayer::Polygon(const std::vector<TEmfPoint>& Points, bool Close) {
  if (Points.empty() || Points.size() > kMaxPoints) return;
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(Points.size()));
  for (const TEmfPoint& p : Points) polygon << PointOf(p);
  if (fInPath) {
    QPainterPath path;
    path.addPolygon(polygon);
    if (Close) path.closeSubpath();
    fPath.addPath(path);
    return;
  }
  if (Close) {
    ApplyPainter(true, true);
    fPainter.drawPolygon(polygon, fDc.FillRule);
  } else {
    ApplyPainter(true, false);
    fPainter.drawPolyline(polygon);
  }
}

void TEmfPlayer::PolyPoly(const TEmfRecord& R, bool Short, bool Close) {
  const uint32_t polygons = R.U32(24), total = R.U32(28);
  if (polygons > kMaxPoints || total > kMaxPoints) return;
  const std::vector<int32_t> counts = R.Int32s(32, polygons);
  const size_t pointsAt = 32 + static_cast<size_t>(polygons) * 4;
  const std::vector<TEmfPoint> points = Short ? R.Points16(pointsAt, total) : R.Points32(pointsAt, total);
  QPainterPath path;
  size_t next = 0;
  for (int32_t count : counts) {
    if (count < 0 || static_cast<size_t>(count) > points.size() - next) break;
    QPolygonF polygon;
    for (int32_t i = 0; i < count; ++i) polygon << PointOf(points[next + static_cast<size_t>(i)]);
    next += static_cast<size_t>(count);
    if (polygon.isEmpty()) continue;
    path.moveTo(polygon.front());
    for (qsizetype i = 1; i < polygon.size(); ++i) path.lineTo(polygon[i]);
    if (Close) path.closeSubpath();
  }
  DrawPath(path, Close, true);
}

void TEmfPlayer::Bezier(const std::vector<TEmfPoint>& Points, bool FromCurrent) {
  if (Points.empty() || Points.size() > kMaxPoints) return;
  QPainterPath path;
  size_t i = 0;
  if (FromCurrent) {
    path.moveTo(fDc.Position);
  } else {
    path.moveTo(PointOf(Points[0]));
    i = 1;
  }
  for (; i + 2 < Points.size(); i += 3)
    path.cubicTo(PointOf(Points[i]), PointOf(Points[i + 1]), PointOf(Points[i + 2]));
  if (FromCurrent) fDc.Position = path.currentPosition();
  if (fInPath) {
    if (FromCurrent && !fPath.isEmpty()) {
      // The curves continue the open figure.
      for (size_t k = 0; k + 2 < Points.size(); k += 3)
        fPath.cubicTo(PointOf(Points[k]), PointOf(Points[k + 1]), PointOf(Points[k + 2]));
      return;
    }
    fPath.addPath(path);
    return;
  }
  ApplyPainter(true, false);
  fPainter.drawPath(path);
}

// Kind: 0 arc, 1 chord, 2 pie, 3 arc to (moves the current position).
void TEmfPlayer::ArcShape(const TEmfRecord& R, int Kind) {
  const QRectF box = RectOf(R.Rect(8)).normalized();
  const QPointF start = PointOf(R.Point(24)), end = PointOf(R.Point(32));
  if (box.width() <= 0 || box.height() <= 0) return;
  const QPointF c = box.center();
  auto angleOf = [&](QPointF p) {
    return std::atan2(-(p.y() - c.y()) / box.height(), (p.x() - c.x()) / box.width()) * 180 / std::numbers::pi;
  };
  const double a0 = angleOf(start);
  double span = angleOf(end) - a0;
  // Logical y grows downwards, so GDI's counter-clockwise is Qt's positive.
  if (fDc.ArcDirection == 2) {
    if (span >= 0) span -= 360;
  } else if (span <= 0) {
    span += 360;
  }
  QPainterPath path;
  if (Kind == 2) {
    path.moveTo(c);
    path.arcTo(box, a0, span);
    path.closeSubpath();
  } else if (Kind == 3) {
    path.moveTo(fDc.Position);
    QPainterPath arc;
    arc.arcMoveTo(box, a0);
    path.lineTo(arc.currentPosition());
    path.arcTo(box, a0, span);
    fDc.Position = path.currentPosition();
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, span);
    if (Kind == 1) path.closeSubpath();
  }
  DrawPath(path, Kind == 1 || Kind == 2, true);
}

TFaceCache* TEmfPlayer::FaceFor(const TFontSpec& Font) {
  std::string family;
  for (char16_t ch : Font.Face) family.push_back(ch < 128 ? static_cast<char>(ch) : '?');
  if (family.empty()) family = "Arial";
  const bool bold = Font.Weight >= 600;
  const std::string key = family + (bold ? "|b" : "|") + (Font.Italic ? "i" : "");
  std::unique_ptr<TFaceCache>& cache = fFaces[key];
  if (!cache) {
    cache = std::make_unique<TFaceCache>();
    cache->Face = folio::TFontFace::OpenInstalled(folio::TFontRequest(family, bold, Font.Italic));
  }
  return cache->Face ? cache.get() : nullptr;
}

void TEmfPlayer::Text(const TEmfRecord& R, bool Wide) {
  const TEmfPoint reference = R.Point(36);
  const uint32_t count = R.U32(44), stringAt = R.U32(48), options = R.U32(52), dxAt = R.U32(72);
  const TEmfRect clipRect = R.Rect(56);
  if (count > kMaxPoints) return;
  const std::u16string text = Wide ? R.Utf16(stringAt, count) : folio::AnsiToWide(R.Bytes8(stringAt, count));
  std::vector<int32_t> dx;
  if (dxAt != 0 && R.Holds(dxAt, static_cast<size_t>(count) * 4)) dx = R.Int32s(dxAt, count);

  const QTransform toImage = LogicalToImage();
  const double sx = std::hypot(toImage.m11(), toImage.m12()), sy = std::hypot(toImage.m21(), toImage.m22());
  if (options & ETO_OPAQUE) {
    ApplyClip();
    fPainter.setTransform(toImage);
    fPainter.fillRect(RectOf(clipRect), fDc.BkColor);
  }
  TFaceCache* face = FaceFor(fDc.Font);
  if (face == nullptr || text.empty()) return;
  const folio::TFontMetrics& metrics = face->Face->Metrics();
  // A positive height is the cell's, a negative one the em's.
  const double cell = std::max(1, metrics.Ascent - metrics.Descent);
  double em = fDc.Font.Height < 0    ? -static_cast<double>(fDc.Font.Height)
              : fDc.Font.Height == 0 ? 12.0
                                     : fDc.Font.Height * 1000.0 / cell;
  em *= sy;  // in the image's pixels; text stays upright whatever the axes do
  if (!(em > 0) || em > 100000) return;

  std::vector<double> advances(text.size());
  double total = 0;
  std::vector<const std::pair<QPainterPath, double>*> glyphs(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t ch = text[i];
    auto found = face->Glyphs.find(ch);
    if (found == face->Glyphs.end()) {
      folio::TGlyphOutline outline;
      QPainterPath path;
      face->Face->GlyphOutline(ch, outline);
      for (const folio::TOutlineContour& contour : outline.Contours) {
        QPointF last(contour.Start.X, -contour.Start.Y);
        path.moveTo(last);
        for (const folio::TOutlineRecord& record : contour.Records) {
          const auto& pts = record.Points;
          if (record.Type == 1) {
            for (const auto& p : pts) path.lineTo(last = QPointF(p.X, -p.Y));
          } else if (record.Type == 3) {
            for (size_t k = 0; k + 2 < pts.size(); k += 3) {
              path.cubicTo(QPointF(pts[k].X, -pts[k].Y), QPointF(pts[k + 1].X, -pts[k + 1].Y),
                           last = QPointF(pts[k + 2].X, -pts[k + 2].Y));
            }
          } else {
            // A quadratic B-spline: implied on-curve points between two controls.
            for (size_t k = 0; k + 1 < pts.size(); ++k) {
              const QPointF control(pts[k].X, -pts[k].Y);
              const QPointF next = k + 2 < pts.size() ? (control + QPointF(pts[k + 1].X, -pts[k + 1].Y)) / 2
                                                      : QPointF(pts[k + 1].X, -pts[k + 1].Y);
              path.quadTo(control, next);
              last = next;
            }
          }
        }
        path.closeSubpath();
      }
      const double advance = face->Face->AdvanceWidth(ch);
      found = face->Glyphs.emplace(ch, std::make_pair(path, advance)).first;
    }
    glyphs[i] = &found->second;
    advances[i] = i < dx.size() ? dx[i] * sx : found->second.second * em / 1000;
    total += advances[i];
  }

  QPointF origin = (fDc.TextAlign & TA_UPDATECP) ? fDc.Position : PointOf(reference);
  // Text stays upright in the picture whatever the axes do; the flip of a
  // bottom-up image comes last.
  const QTransform toPicture = toImage * fFlip;
  const QPointF start = toPicture.map(origin);
  double shiftX = 0, shiftY = 0;
  if ((fDc.TextAlign & TA_CENTER) == TA_CENTER)
    shiftX = -total / 2;
  else if (fDc.TextAlign & TA_RIGHT)
    shiftX = -total;
  const double ascent = metrics.Ascent * em / 1000, descent = -metrics.Descent * em / 1000;
  if ((fDc.TextAlign & TA_BASELINE) == TA_BASELINE)
    shiftY = 0;
  else if (fDc.TextAlign & TA_BOTTOM)
    shiftY = -descent;
  else
    shiftY = ascent;
  // The run in the picture's pixels: along the escapement, counter-clockwise.
  QTransform run;
  run.translate(start.x(), start.y());
  run.rotate(-fDc.Font.Escapement / 10.0);
  run.translate(shiftX, shiftY);
  run *= fFlip;

  ApplyClip();
  if (options & ETO_CLIPPED) {
    fPainter.setTransform(toImage);
    fPainter.setClipRect(RectOf(clipRect), fDc.HasClip ? Qt::IntersectClip : Qt::ReplaceClip);
    fClipApplied = false;
  }
  fPainter.setTransform(run);
  if (fDc.BkMode == 2 && !(options & ETO_OPAQUE))
    fPainter.fillRect(QRectF(0, -ascent, total, ascent + descent), fDc.BkColor);
  fPainter.setPen(Qt::NoPen);
  fPainter.setBrush(fDc.TextColor);
  double x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    QTransform glyph;
    glyph.translate(x, 0);
    glyph.scale(em / 1000, em / 1000);
    fPainter.setTransform(glyph * run);
    fPainter.drawPath(glyphs[i]->first);
    x += advances[i];
  }
  fPainter.setTransform(run);
  if (fDc.Font.Underline) fPainter.fillRect(QRectF(0, em * 0.1, total, std::max(1.0, em / 14)), fDc.TextColor);
  if (fDc.Font.StrikeOut) fPainter.fillRect(QRectF(0, -em * 0.3, total, std::max(1.0, em / 14)), fDc.TextColor);
  if (fDc.TextAlign & TA_UPDATECP) {
    const QTransform back = toPicture.inverted();
    fDc.Position = back.map(start + QPointF(total, 0)) - back.map(start) + fDc.Position;
  }
}

QImage TEmfPlayer::DibImage(const TDibView& Dib) const {
  const uint32_t infoSize = DibInfoSize(Dib.Info);
  if (infoSize == 0 || Dib.Info.size() < 16) return {};
  const int64_t width = static_cast<int32_t>(LoadLE32(Dib.Info.data() + 4));
  const int64_t height = static_cast<int32_t>(LoadLE32(Dib.Info.data() + 8));
  if (LoadLE32(Dib.Info.data()) != 12 && std::abs(width * height) > kMaxBitmapPixels) return {};
  // The image layer's BMP reader decodes it, behind a file header of its own.
  std::vector<uint8_t> file(14);
  file[0] = 'B';
  file[1] = 'M';
  StoreLE32(file.data() + 2, static_cast<uint32_t>(14 + Dib.Info.size() + Dib.Bits.size()));
  StoreLE32(file.data() + 10, 14 + infoSize);
  file.insert(file.end(), Dib.Info.begin(), Dib.Info.begin() + infoSize);
  file.insert(file.end(), Dib.Bits.begin(), Dib.Bits.end());
  TPxMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TPxMask> mask;
  ReadBmpStream(stream, bitmap, static_cast<int64_t>(file.size()), params, progress, false, false, mask, true);
  if (aborting || bitmap.IsEmpty()) return {};
  if (bitmap.GetPixelFormat() != px24RGB) bitmap.SetPixelFormat(px24RGB);
  if (bitmap.GetPixelFormat() != px24RGB) return {};
  QImage image(bitmap.GetWidth(), bitmap.GetHeight(), QImage::Format_BGR888);
  if (image.isNull()) return {};
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), bitmap.GetScanline(y), static_cast<size_t>(image.width()) * 3);
  return image;
}

void TEmfPlayer::Bitmap(const TEmfRecord& R) {
  const uint32_t type = R.Type();
  QRectF dest, source;
  uint32_t rop = 0;
  TDibView dib;
  if (type == EMR_STRETCHDIBITS) {
    dest = QRectF(R.I32(24), R.I32(28), R.I32(72), R.I32(76));
    source = QRectF(R.I32(32), R.I32(36), R.I32(40), R.I32(44));
    rop = R.U32(68);
    dib = R.Dib(48, 52, 56, 60);
  } else {  // EMR_BITBLT, and with a source size EMR_STRETCHBLT, EMR_ALPHABLEND, EMR_TRANSPARENTBLT
    dest = QRectF(R.I32(24), R.I32(28), R.I32(32), R.I32(36));
    rop = R.U32(40);
    if (R.Size() >= 100) dib = R.Dib(84, 88, 92, 96);
    source = type != EMR_BITBLT && R.Size() >= 108 ? QRectF(R.I32(44), R.I32(48), R.I32(100), R.I32(104))
                                                   : QRectF(R.I32(44), R.I32(48), dest.width(), dest.height());
  }
  if (dib.Info.empty() && (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)) return;
  if (dib.Info.empty()) {
    // No bitmap: the raster operation paints with the brush, black or white.
    ApplyPainter(false, true);
    const QBrush brush = rop == kBlackness ? QBrush(Qt::black) : rop == kWhiteness ? QBrush(Qt::white) : fDc.Brush;
    fPainter.fillRect(dest, brush);
    return;
  }
  QImage image = DibImage(dib);
  if (image.isNull()) return;
  // A bottom-up bitmap counts source rows from its last row.
  if (type == EMR_STRETCHDIBITS && static_cast<int32_t>(LoadLE32(dib.Info.data() + 8)) > 0 && dib.Info.size() >= 16 &&
      LoadLE32(dib.Info.data()) != 12)
    source.moveTop(image.height() - source.top() - source.height());
  const bool mirrorX = dest.width() < 0, mirrorY = dest.height() < 0;
  if (mirrorX || mirrorY) image = image.mirrored(mirrorX, mirrorY);
  if (type == EMR_TRANSPARENTBLT) {
    // The field of the raster operation holds the colour left out.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = ColorOf(rop).rgb();
    for (int y = 0; y < image.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if (row[x] == key) row[x] = 0;
    }
  }
  ApplyPainter(false, false);
  // EMR_ALPHABLEND: the blend function's constant opacity (its third byte).
  if (type == EMR_ALPHABLEND) fPainter.setOpacity(((rop >> 16) & 0xFF) / 255.0);
  fPainter.drawImage(dest.normalized(), image, source.normalized());
  fPainter.setOpacity(1);
}

void TEmfPlayer::Create(uint32_t Index, TObject Object) {
  if (Index == 0 || Index >= fObjects.size()) return;  // handles past the table
  fObjects[Index] = std::move(Object);
}

void TEmfPlayer::Select(uint32_t Index) {
  if (Index & kStockObjectFlag) {
    switch (Index & ~kStockObjectFlag) {
      case 0:
        fDc.Brush = QBrush(Qt::white);
        break;
      case 1:
        fDc.Brush = QBrush(QColor(192, 192, 192));
        break;
      case 2:
        fDc.Brush = QBrush(QColor(128, 128, 128));
        break;
      case 3:
        fDc.Brush = QBrush(QColor(64, 64, 64));
        break;
      case 4:
      case kDcBrush:
        fDc.Brush = QBrush(Qt::black);
        break;
      case kNullBrush:
        fDc.Brush = QBrush(Qt::NoBrush);
        break;
      case kWhitePen:
        fDc.Pen = TPenSpec{};
        fDc.Pen.Color = Qt::white;
        break;
      case kBlackPen:
      case kDcPen:
        fDc.Pen = TPenSpec{};
        break;
      case kNullPen:
        fDc.Pen = TPenSpec{};
        fDc.Pen.Null = true;
        break;
      default:
        if ((Index & ~kStockObjectFlag) >= 10 && (Index & ~kStockObjectFlag) <= 17) fDc.Font = TFontSpec{};
        break;
    }
    return;
  }
  if (Index >= fObjects.size()) return;
  const TObject& object = fObjects[Index];
  switch (object.Kind) {
    case TObject::okPen:
      fDc.Pen = object.Pen;
      break;
    case TObject::okBrush:
      fDc.Brush = object.Brush;
      break;
    case TObject::okFont:
      fDc.Font = object.Font;
      break;
    case TObject::okNone:
      break;
  }
}

TPenSpec PenOf(uint32_t Style, double Width, uint32_t Color) {
  TPenSpec pen;
  pen.Color = ColorOf(Color);
  pen.Width = Width;
  static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                             Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
  const uint32_t kind = Style & 0xF;
  if (kind == 5) pen.Null = true;
  pen.Style = kind < 7 ? kStyles[kind] : Qt::SolidLine;
  const uint32_t cap = Style & 0xF00, join = Style & 0xF000;
  pen.Cap = cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap;
  pen.Join = join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin;
  return pen;
}

QBrush BrushOf(uint32_t Style, uint32_t Color, uint32_t Hatch) {
  if (Style == 1) return QBrush(Qt::NoBrush);
  if (Style == 2) {
    static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                  Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(ColorOf(Color), Hatch < 6 ? kHatches[Hatch] : Qt::SolidPattern);
  }
  return QBrush(ColorOf(Color));
}

void TEmfPlayer::Save() {
  if (fSaved.size() >= kMaxSavedStates) {
    ++fUncountedSaves;
    return;
  }
  fSaved.push_back(fDc);
}

void TEmfPlayer::Restore(int32_t Count) {
  const int64_t depth = static_cast<int64_t>(fSaved.size()) + static_cast<int64_t>(fUncountedSaves);
  // A negative count is relative to the current state, a positive one names
  // a saved state; out of range does nothing.
  const int64_t pops = Count < 0 ? -static_cast<int64_t>(Count) : depth - Count + 1;
  if (pops <= 0 || pops > depth) return;
  int64_t remaining = pops;
  const int64_t uncounted = std::min<int64_t>(remaining, static_cast<int64_t>(fUncountedSaves));
  fUncountedSaves -= static_cast<uint64_t>(uncounted);
  remaining -= uncounted;
  if (remaining == 0) return;
  fDc = std::move(fSaved[fSaved.size() - static_cast<size_t>(remaining)]);
  fSaved.resize(fSaved.size() - static_cast<size_t>(remaining));
  fClipApplied = false;
}

void TEmfPlayer::MapModeChanged() {
  // The fixed modes set their own scale; the two free ones keep the extents.
  if (fDc.MapMode == MM_ISOTROPIC || fDc.MapMode == MM_ANISOTROPIC) return;
  fDc.WindowExt = QPointF(1, 1);
  fDc.ViewportExt = QPointF(1, 1);
}

void TEmfPlayer::Handle(const TEmfRecord& R) {
  switch (R.Type()) {
    case EMR_POLYGON:
      return Polygon(R.Points32(28, R.U32(24)), true);
    case EMR_POLYGON16:
      return Polygon(R.Points16(28, R.U32(24)), true);
    case EMR_POLYLINE:
      return Polygon(R.Points32(28, R.U32(24)), false);
    case EMR_POLYLINE16:
      return Polygon(R.Points16(28, R.U32(24)), false);
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: {
      std::vector<TEmfPoint> points =
          R.Type() == EMR_POLYLINETO ? R.Points32(28, R.U32(24)) : R.Points16(28, R.U32(24));
      if (points.empty()) return;
      if (fInPath && !fPath.isEmpty()) {
        for (const TEmfPoint& p : points) fPath.lineTo(PointOf(p));
      } else {
        points.insert(points.begin(), TEmfPoint{static_cast<int32_t>(std::lround(fDc.Position.x())),
                                                static_cast<int32_t>(std::lround(fDc.Position.y()))});
        Polygon(points, false);
      }
      fDc.Position = PointOf(points.back());
      return;
    }
    case EMR_POLYPOLYGON:
      return PolyPoly(R, false, true);
    case EMR_POLYPOLYGON16:
      return PolyPoly(R, true, true);
    case EMR_POLYPOLYLINE:
      return PolyPoly(R, false, false);
    case EMR_POLYPOLYLINE16:
      return PolyPoly(R, true, false);
    case EMR_POLYBEZIER:
      return Bezier(R.Points32(28, R.U32(24)), false);
    case EMR_POLYBEZIER16:
      return Bezier(R.Points16(28, R.U32(24)), false);
    case EMR_POLYBEZIERTO:
      return Bezier(R.Points32(28, R.U32(24)), true);
    case EMR_POLYBEZIERTO16:
      return Bezier(R.Points16(28, R.U32(24)), true);
    case EMR_SETWINDOWEXTEX:
      fDc.WindowExt = PointOf(R.Point(8));
      return;
    case EMR_SETWINDOWORGEX:
      fDc.WindowOrg = PointOf(R.Point(8));
      return;
    case EMR_SETVIEWPORTEXTEX:
      fDc.ViewportExt = PointOf(R.Point(8));
      return;
    case EMR_SETVIEWPORTORGEX:
      fDc.ViewportOrg = PointOf(R.Point(8));
      return;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      if (fDc.MapMode != MM_ISOTROPIC && fDc.MapMode != MM_ANISOTROPIC) return;
      const int32_t xNum = R.I32(8), xDenom = R.I32(12), yNum = R.I32(16), yDenom = R.I32(20);
      if (xDenom == 0 || yDenom == 0) return;
      QPointF& ext = R.Type() == EMR_SCALEVIEWPORTEXTEX ? fDc.ViewportExt : fDc.WindowExt;
      const double x = std::nearbyint(ext.x() * xNum / xDenom), y = std::nearbyint(ext.y() * yNum / yDenom);
      ext = QPointF(x == 0 ? 1 : x, y == 0 ? 1 : y);
      return;
    }
    case EMR_SETMAPMODE:
      fDc.MapMode = R.I32(8);
      MapModeChanged();
      return;
    case EMR_SETBKMODE:
      if (R.I32(8) == 1 || R.I32(8) == 2) fDc.BkMode = R.I32(8);
      return;
    case EMR_SETPOLYFILLMODE:
      fDc.FillRule = R.I32(8) == 1 ? Qt::OddEvenFill : Qt::WindingFill;
      return;
    case EMR_SETTEXTALIGN:
      fDc.TextAlign = R.U32(8);
      return;
    case EMR_SETTEXTCOLOR:
      fDc.TextColor = ColorOf(R.U32(8));
      return;
    case EMR_SETBKCOLOR:
      fDc.BkColor = ColorOf(R.U32(8));
      return;
    case EMR_SETARCDIRECTION:
      fDc.ArcDirection = R.I32(8);
      return;
    case EMR_SETMITERLIMIT:
      fDc.MiterLimit = std::max(1.0f, R.F32(8));
      return;
    case EMR_MOVETOEX:
      fDc.Position = PointOf(R.Point(8));
      if (fInPath) fPath.moveTo(fDc.Position);
      return;
    case EMR_LINETO: {
      const QPointF to = PointOf(R.Point(8));
      if (fInPath) {
        if (fPath.isEmpty()) fPath.moveTo(fDc.Position);
        fPath.lineTo(to);
      } else {
        ApplyPainter(true, false);
        fPainter.drawLine(fDc.Position, to);
      }
      fDc.Position = to;
      return;
    }
    case EMR_SETPIXELV: {
      ApplyClip();
      const QPointF at = LogicalToImage().map(PointOf(R.Point(8)));
      fPainter.resetTransform();
      fPainter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), ColorOf(R.U32(16)));
      return;
    }
    case EMR_RECTANGLE: {
      QPainterPath path;
      path.addRect(RectOf(R.Rect(8)));
      return DrawPath(path, true, true);
    }
    case EMR_ELLIPSE: {
      QPainterPath path;
      path.addEllipse(RectOf(R.Rect(8)));
      return DrawPath(path, true, true);
    }
    case EMR_ROUNDRECT: {
      QPainterPath path;
      const TEmfPoint corner = R.Point(24);
      path.addRoundedRect(RectOf(R.Rect(8)), corner.X / 2.0, corner.Y / 2.0);
      return DrawPath(path, true, true);
    }
    case EMR_ARC:
      return ArcShape(R, 0);
    case EMR_CHORD:
      return ArcShape(R, 1);
    case EMR_PIE:
      return ArcShape(R, 2);
    case EMR_ARCTO:
      return ArcShape(R, 3);
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
      QPainterPath path;
      path.addRect(RectOf(R.Rect(8)));
      SetClip(LogicalToImage().map(path), R.Type() == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
      return;
    }
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t size = R.U32(8), mode = R.U32(12);
      if (size == 0) {
        if (mode == RGN_COPY) {
          fDc.HasClip = false;
          fClipApplied = false;
        }
        return;
      }
      QPainterPath region;
      for (const TEmfRect& rect : R.RegionRects(16, size)) region.addRect(RectOf(rect));
      SetClip(DeviceToImage().map(region), mode);
      return;
    }
    case EMR_SAVEDC:
      return Save();
    case EMR_RESTOREDC:
      return Restore(R.I32(8));
    case EMR_SETWORLDTRANSFORM: {
      const TEmfXForm x = R.XForm(8);
      fDc.World = QTransform(x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy);
      return;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const TEmfXForm x = R.XForm(8);
      const QTransform given(x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy);
      switch (R.U32(32)) {
        case 1:
          fDc.World = QTransform();
          break;
        case 2:
          fDc.World = given * fDc.World;
          break;
        case 3:
          fDc.World = fDc.World * given;
          break;
        case 4:
          fDc.World = given;
          break;
        default:
          break;
      }
      return;
    }
    case EMR_SELECTOBJECT:
      return Select(R.U32(8));
    case EMR_DELETEOBJECT: {
      const uint32_t index = R.U32(8);
      if (index < fObjects.size()) fObjects[index] = TObject{};
      return;
    }
    case EMR_CREATEPEN: {
      TObject object;
      object.Kind = TObject::okPen;
      object.Pen = PenOf(R.U32(12) & 0xF, R.I32(16), R.U32(24));
      return Create(R.U32(8), std::move(object));
    }
    case EMR_EXTCREATEPEN: {
      TObject object;
      object.Kind = TObject::okPen;
      const uint32_t style = R.U32(28);
      // A cosmetic pen is one pixel wide, whatever its width says.
      const bool geometric = (style & 0x10000) != 0;
      object.Pen = PenOf(style, geometric ? R.U32(32) : 0, R.U32(40));
      if (R.U32(36) == 1) object.Pen.Null = true;  // a null brush draws nothing
      return Create(R.U32(8), std::move(object));
    }
    case EMR_CREATEBRUSHINDIRECT: {
      TObject object;
      object.Kind = TObject::okBrush;
      object.Brush = BrushOf(R.U32(12), R.U32(16), R.U32(20));
      return Create(R.U32(8), std::move(object));
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
      TObject object;
      object.Kind = TObject::okBrush;
      const QImage pattern = DibImage(R.Dib(16, 20, 24, 28));
      object.Brush = pattern.isNull() ? QBrush(Qt::black) : QBrush(pattern);
      return Create(R.U32(8), std::move(object));
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      TObject object;
      object.Kind = TObject::okFont;
      TFontSpec& font = object.Font;
      font.Height = R.I32(12);
      font.Escapement = R.I32(20);
      font.Weight = R.I32(28);
      font.Italic = R.U8(32) != 0;
      font.Underline = R.U8(33) != 0;
      font.StrikeOut = R.U8(34) != 0;
      font.CharSet = R.U8(35);
      font.Face = R.FaceName(40);
      return Create(R.U32(8), std::move(object));
    }
    case EMR_EXTTEXTOUTW:
      return Text(R, true);
    case EMR_EXTTEXTOUTA:
      return Text(R, false);
    case EMR_BEGINPATH:
      fInPath = true;
      fPath = QPainterPath();
      fPath.moveTo(fDc.Position);
      return;
    case EMR_ENDPATH:
      fInPath = false;
      return;
    case EMR_ABORTPATH:
      fInPath = false;
      fPath = QPainterPath();
      return;
    case EMR_CLOSEFIGURE:
      if (fInPath) fPath.closeSubpath();
      return;
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: {
      fInPath = false;
      const QPainterPath path = fPath;
      fPath = QPainterPath();
      return DrawPath(path, R.Type() != EMR_STROKEPATH, R.Type() != EMR_FILLPATH);
    }
    case EMR_SELECTCLIPPATH: {
      fInPath = false;
      QPainterPath path = fPath;
      path.setFillRule(fDc.FillRule);
      fPath = QPainterPath();
      SetClip(LogicalToImage().map(path), R.U32(8));
      return;
    }
    case EMR_FILLRGN: {
      const uint32_t size = R.U32(24), brush = R.U32(28);
      QPainterPath region;
      for (const TEmfRect& rect : R.RegionRects(32, size)) region.addRect(RectOf(rect));
      const TDcState saved = fDc;
      Select(brush);
      ApplyClip();
      fPainter.setTransform(DeviceToImage());
      fPainter.fillPath(region, fDc.Brush);
      fDc = saved;
      return;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      return Bitmap(R);
    default:
      return;  // EMR_GDICOMMENT (EMF+ too), palettes, and the records drawing nothing here
  }
}

void PlayOntoDib(std::span<const uint8_t> Emf, TPxDibbitmap& Target) {
  if (Target.BitCount() != 24 || Target.Bits() == nullptr) return;
  QImage image(Target.Bits(), Target.Width(), Target.Height(), Target.Rowlen(), QImage::Format_BGR888);
  PlayEmf(Emf, image, true);
}

}  // namespace

void PlayEmf(std::span<const uint8_t> Emf, QImage& Target, bool BottomUp) {
  TEmfReader reader(Emf);
  if (!reader.IsValid() || Target.isNull()) return;
  TEmfPlayer player(reader, Target, BottomUp);
  player.Play();
}

void UseQtMetafilePlayer() { SetMetafilePlayer(PlayOntoDib); }

}  // namespace folio::imaging
