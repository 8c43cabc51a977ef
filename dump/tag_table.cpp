#include "dump/tag_table.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Where the names come from. Tags a later document took over from an
// earlier one (TIFF/EP's camera tags in Exif, DNG's use of TIFF 6.0) carry
// the name and source of the document that governs the directory the tag
// lives in: Exif's for the Exif directory, TIFF/EP's for IFD0-only tags.
constexpr const char kTiff6[] = "TIFF 6.0";
constexpr const char kPageMaker6[] = "Adobe PageMaker 6.0";  // its TIFF Technical Notes
constexpr const char kTechNote2[] = "Adobe TIFF Technical Note 2";
constexpr const char kTiffF[] = "TIFF-F (RFC 2306)";
constexpr const char kTiffFx[] = "TIFF-FX (RFC 2301)";
constexpr const char kTiffEp[] = "TIFF/EP";
constexpr const char kTiffIt[] = "TIFF/IT (ISO 12639)";
constexpr const char kExif[] = "Exif 2.32";
constexpr const char kGps[] = "GPS (Exif 2.32)";
constexpr const char kInteropExif[] = "Interoperability (Exif 2.32)";
constexpr const char kInteropR98[] = "Interoperability (Exif R98)";
constexpr const char kGeoTiff[] = "GeoTIFF 1.1";
constexpr const char kDng[] = "DNG 1.6";
constexpr const char kCinemaDng[] = "CinemaDNG";
constexpr const char kXmp[] = "Adobe XMP";
constexpr const char kPhotoshop[] = "private: Adobe Photoshop";
constexpr const char kGdal[] = "private: GDAL";
constexpr const char kEsri[] = "private: Esri";
constexpr const char kMicrosoft[] = "private: Microsoft";
constexpr const char kEpson[] = "private: Epson";
constexpr const char kOce[] = "private: Oce";
constexpr const char kSgi[] = "private: SGI";
constexpr const char kHylaFax[] = "private: HylaFAX";
constexpr const char kPixar[] = "private: Pixar";
constexpr const char kWang[] = "private: Wang";
constexpr const char kMolecularDynamics[] = "private: Molecular Dynamics";
constexpr const char kMetaMorph[] = "private: MetaMorph";
constexpr const char kFluoView[] = "private: Olympus FluoView";
constexpr const char kZeiss[] = "private: Carl Zeiss";
constexpr const char kImageJ[] = "private: ImageJ";
constexpr const char kMicroManager[] = "private: Micro-Manager";
constexpr const char kAlias[] = "private: Alias";
constexpr const char kKodak[] = "private: Kodak";

// One of the default dump's 43 rows: a TIFF 6.0 tag under the default name.
constexpr TagRow DefaultRow(uint16_t tag, const char* name) {
  return {tag, name, TagSpace::kImage, true, kTiff6};
}
constexpr TagRow ImageRow(uint16_t tag, const char* name, const char* source) {
  return {tag, name, TagSpace::kImage, false, source};
}
constexpr TagRow GpsRow(uint16_t tag, const char* name) {
  return {tag, name, TagSpace::kGps, false, kGps};
}
constexpr TagRow InteropRow(uint16_t tag, const char* name, const char* source) {
  return {tag, name, TagSpace::kInterop, false, source};
}

// Grouped by source for reading; sorted for lookup below.
constexpr auto kRowsBySource = std::to_array<TagRow>({
    // The default dump's table, in its search order and with its names.
    // Five differ from TIFF 6.0's: 255 SubfileType, 262
    // PhotometricInterpretation (cut to fit), 290 GrayResponseUnit, 291
    // GrayResponseCurve and 301 TransferFunction (ColorResponseCurves is its
    // TIFF 5.0 name). "Threshholding" is TIFF 6.0's own spelling.
    DefaultRow(254, "NewSubfileType"),
    DefaultRow(255, "OldSubfileType"),
    DefaultRow(256, "ImageWidth"),
    DefaultRow(257, "ImageLength"),
    DefaultRow(259, "Compression"),
    DefaultRow(262, "PhotometricInterp"),
    DefaultRow(263, "Threshholding"),
    DefaultRow(264, "CellWidth"),
    DefaultRow(265, "CellLength"),
    DefaultRow(266, "FillOrder"),
    DefaultRow(273, "StripOffsets"),
    DefaultRow(274, "Orientation"),
    DefaultRow(277, "SamplesPerPixel"),
    DefaultRow(258, "BitsPerSample"),
    DefaultRow(278, "RowsPerStrip"),
    DefaultRow(279, "StripByteCounts"),
    DefaultRow(280, "MinSampleValue"),
    DefaultRow(281, "MaxSampleValue"),
    DefaultRow(282, "XResolution"),
    DefaultRow(283, "YResolution"),
    DefaultRow(284, "PlanarConfiguration"),
    DefaultRow(269, "DocumentName"),
    DefaultRow(285, "PageName"),
    DefaultRow(286, "XPosition"),
    DefaultRow(287, "YPosition"),
    DefaultRow(270, "ImageDescription"),
    DefaultRow(271, "Make"),
    DefaultRow(272, "Model"),
    DefaultRow(288, "FreeOffsets"),
    DefaultRow(289, "FreeByteCounts"),
    DefaultRow(290, "GrayUnit"),
    DefaultRow(291, "GrayCurve"),
    DefaultRow(296, "ResolutionUnit"),
    DefaultRow(297, "PageNumber"),
    DefaultRow(301, "ColorResponseCurves"),
    DefaultRow(305, "Software"),
    DefaultRow(306, "DateTime"),
    DefaultRow(315, "Artist"),
    DefaultRow(316, "HostComputer"),
    DefaultRow(317, "Predictor"),
    DefaultRow(318, "WhitePoint"),
    DefaultRow(319, "PrimaryChromaticities"),
    DefaultRow(320, "ColorMap"),

    // The rest of TIFF 6.0.
    ImageRow(292, "T4Options", kTiff6),
    ImageRow(293, "T6Options", kTiff6),
    ImageRow(321, "HalftoneHints", kTiff6),
    ImageRow(322, "TileWidth", kTiff6),
    ImageRow(323, "TileLength", kTiff6),
    ImageRow(324, "TileOffsets", kTiff6),
    ImageRow(325, "TileByteCounts", kTiff6),
    ImageRow(332, "InkSet", kTiff6),
    ImageRow(333, "InkNames", kTiff6),
    ImageRow(334, "NumberOfInks", kTiff6),
    ImageRow(336, "DotRange", kTiff6),
    ImageRow(337, "TargetPrinter", kTiff6),
    ImageRow(338, "ExtraSamples", kTiff6),
    ImageRow(339, "SampleFormat", kTiff6),
    ImageRow(340, "SMinSampleValue", kTiff6),
    ImageRow(341, "SMaxSampleValue", kTiff6),
    ImageRow(342, "TransferRange", kTiff6),
    ImageRow(512, "JPEGProc", kTiff6),
    ImageRow(513, "JPEGInterchangeFormat", kTiff6),
    ImageRow(514, "JPEGInterchangeFormatLength", kTiff6),
    ImageRow(515, "JPEGRestartInterval", kTiff6),
    ImageRow(517, "JPEGLosslessPredictors", kTiff6),
    ImageRow(518, "JPEGPointTransforms", kTiff6),
    ImageRow(519, "JPEGQTables", kTiff6),
    ImageRow(520, "JPEGDCTables", kTiff6),
    ImageRow(521, "JPEGACTables", kTiff6),
    ImageRow(529, "YCbCrCoefficients", kTiff6),
    ImageRow(530, "YCbCrSubSampling", kTiff6),
    ImageRow(531, "YCbCrPositioning", kTiff6),
    ImageRow(532, "ReferenceBlackWhite", kTiff6),
    ImageRow(33432, "Copyright", kTiff6),

    // Adobe's TIFF Technical Notes of 1995: trees of directories, clipping
    // paths, indexed images, OPI, and the JPEG compression that replaced
    // TIFF 6.0's.
    ImageRow(330, "SubIFDs", kPageMaker6),
    ImageRow(343, "ClipPath", kPageMaker6),
    ImageRow(344, "XClipPathUnits", kPageMaker6),
    ImageRow(345, "YClipPathUnits", kPageMaker6),
    ImageRow(346, "Indexed", kPageMaker6),
    ImageRow(351, "OPIProxy", kPageMaker6),
    ImageRow(32781, "ImageID", kPageMaker6),
    ImageRow(347, "JPEGTables", kTechNote2),

    // Fax.
    ImageRow(326, "BadFaxLines", kTiffF),
    ImageRow(327, "CleanFaxData", kTiffF),
    ImageRow(328, "ConsecutiveBadFaxLines", kTiffF),
    ImageRow(400, "GlobalParametersIFD", kTiffFx),
    ImageRow(401, "ProfileType", kTiffFx),
    ImageRow(402, "FaxProfile", kTiffFx),
    ImageRow(403, "CodingMethods", kTiffFx),
    ImageRow(404, "VersionYear", kTiffFx),
    ImageRow(405, "ModeNumber", kTiffFx),
    ImageRow(433, "Decode", kTiffFx),
    ImageRow(434, "DefaultImageColor", kTiffFx),
    ImageRow(559, "StripRowCounts", kTiffFx),
    ImageRow(34732, "ImageLayer", kTiffFx),

    // Prepress.
    ImageRow(34016, "Site", kTiffIt),
    ImageRow(34017, "ColorSequence", kTiffIt),
    ImageRow(34018, "IT8Header", kTiffIt),
    ImageRow(34019, "RasterPadding", kTiffIt),
    ImageRow(34020, "BitsPerRunLength", kTiffIt),
    ImageRow(34021, "BitsPerExtendedRunLength", kTiffIt),
    ImageRow(34022, "ColorTable", kTiffIt),
    ImageRow(34023, "ImageColorIndicator", kTiffIt),
    ImageRow(34024, "BackgroundColorIndicator", kTiffIt),
    ImageRow(34025, "ImageColorValue", kTiffIt),
    ImageRow(34026, "BackgroundColorValue", kTiffIt),
    ImageRow(34027, "PixelIntensityRange", kTiffIt),
    ImageRow(34028, "TransparencyIndicator", kTiffIt),
    ImageRow(34029, "ColorCharacterization", kTiffIt),
    ImageRow(34030, "HCUsage", kTiffIt),
    ImageRow(34031, "TrapIndicator", kTiffIt),
    ImageRow(34032, "CMYKEquivalent", kTiffIt),

    // TIFF/EP tags that Exif did not take over: Exif moved FlashEnergy and
    // its neighbours to 41483 and up, and names 37396 SubjectArea.
    ImageRow(33421, "CFARepeatPatternDim", kTiffEp),
    ImageRow(33422, "CFAPattern", kTiffEp),
    ImageRow(33423, "BatteryLevel", kTiffEp),
    ImageRow(33723, "IPTC/NAA", kTiffEp),
    ImageRow(34675, "InterColorProfile", kTiffEp),
    ImageRow(34857, "Interlace", kTiffEp),
    ImageRow(34858, "TimeZoneOffset", kTiffEp),
    ImageRow(34859, "SelfTimerMode", kTiffEp),
    ImageRow(37387, "FlashEnergy", kTiffEp),
    ImageRow(37388, "SpatialFrequencyResponse", kTiffEp),
    ImageRow(37389, "Noise", kTiffEp),
    ImageRow(37390, "FocalPlaneXResolution", kTiffEp),
    ImageRow(37391, "FocalPlaneYResolution", kTiffEp),
    ImageRow(37392, "FocalPlaneResolutionUnit", kTiffEp),
    ImageRow(37393, "ImageNumber", kTiffEp),
    ImageRow(37394, "SecurityClassification", kTiffEp),
    ImageRow(37395, "ImageHistory", kTiffEp),
    ImageRow(37397, "ExposureIndex", kTiffEp),
    ImageRow(37398, "TIFF/EPStandardID", kTiffEp),
    ImageRow(37399, "SensingMethod", kTiffEp),

    // Exif: the pointers in IFD0 and the tags of the Exif directory. The
    // pointers keep Exif's field names (TIFF/EP calls 34665 ExifIFD).
    ImageRow(34665, "ExifIFDPointer", kExif),
    ImageRow(34853, "GPSInfoIFDPointer", kExif),
    ImageRow(40965, "InteroperabilityIFDPointer", kExif),
    ImageRow(33434, "ExposureTime", kExif),
    ImageRow(33437, "FNumber", kExif),
    ImageRow(34850, "ExposureProgram", kExif),
    ImageRow(34852, "SpectralSensitivity", kExif),
    ImageRow(34855, "PhotographicSensitivity", kExif),  // ISOSpeedRatings before Exif 2.3
    ImageRow(34856, "OECF", kExif),
    ImageRow(34864, "SensitivityType", kExif),
    ImageRow(34865, "StandardOutputSensitivity", kExif),
    ImageRow(34866, "RecommendedExposureIndex", kExif),
    ImageRow(34867, "ISOSpeed", kExif),
    ImageRow(34868, "ISOSpeedLatitudeyyy", kExif),
    ImageRow(34869, "ISOSpeedLatitudezzz", kExif),
    ImageRow(36864, "ExifVersion", kExif),
    ImageRow(36867, "DateTimeOriginal", kExif),
    ImageRow(36868, "DateTimeDigitized", kExif),
    ImageRow(36880, "OffsetTime", kExif),
    ImageRow(36881, "OffsetTimeOriginal", kExif),
    ImageRow(36882, "OffsetTimeDigitized", kExif),
    ImageRow(37121, "ComponentsConfiguration", kExif),
    ImageRow(37122, "CompressedBitsPerPixel", kExif),
    ImageRow(37377, "ShutterSpeedValue", kExif),
    ImageRow(37378, "ApertureValue", kExif),
    ImageRow(37379, "BrightnessValue", kExif),
    ImageRow(37380, "ExposureBiasValue", kExif),
    ImageRow(37381, "MaxApertureValue", kExif),
    ImageRow(37382, "SubjectDistance", kExif),
    ImageRow(37383, "MeteringMode", kExif),
    ImageRow(37384, "LightSource", kExif),
    ImageRow(37385, "Flash", kExif),
    ImageRow(37386, "FocalLength", kExif),
    ImageRow(37396, "SubjectArea", kExif),
    ImageRow(37500, "MakerNote", kExif),
    ImageRow(37510, "UserComment", kExif),
    ImageRow(37520, "SubSecTime", kExif),
    ImageRow(37521, "SubSecTimeOriginal", kExif),
    ImageRow(37522, "SubSecTimeDigitized", kExif),
    ImageRow(37888, "Temperature", kExif),
    ImageRow(37889, "Humidity", kExif),
    ImageRow(37890, "Pressure", kExif),
    ImageRow(37891, "WaterDepth", kExif),
    ImageRow(37892, "Acceleration", kExif),
    ImageRow(37893, "CameraElevationAngle", kExif),
    ImageRow(40960, "FlashpixVersion", kExif),
    ImageRow(40961, "ColorSpace", kExif),
    ImageRow(40962, "PixelXDimension", kExif),
    ImageRow(40963, "PixelYDimension", kExif),
    ImageRow(40964, "RelatedSoundFile", kExif),
    ImageRow(41483, "FlashEnergy", kExif),
    ImageRow(41484, "SpatialFrequencyResponse", kExif),
    ImageRow(41486, "FocalPlaneXResolution", kExif),
    ImageRow(41487, "FocalPlaneYResolution", kExif),
    ImageRow(41488, "FocalPlaneResolutionUnit", kExif),
    ImageRow(41492, "SubjectLocation", kExif),
    ImageRow(41493, "ExposureIndex", kExif),
    ImageRow(41495, "SensingMethod", kExif),
    ImageRow(41728, "FileSource", kExif),
    ImageRow(41729, "SceneType", kExif),
    ImageRow(41730, "CFAPattern", kExif),
    ImageRow(41985, "CustomRendered", kExif),
    ImageRow(41986, "ExposureMode", kExif),
    ImageRow(41987, "WhiteBalance", kExif),
    ImageRow(41988, "DigitalZoomRatio", kExif),
    ImageRow(41989, "FocalLengthIn35mmFilm", kExif),
    ImageRow(41990, "SceneCaptureType", kExif),
    ImageRow(41991, "GainControl", kExif),
    ImageRow(41992, "Contrast", kExif),
    ImageRow(41993, "Saturation", kExif),
    ImageRow(41994, "Sharpness", kExif),
    ImageRow(41995, "DeviceSettingDescription", kExif),
    ImageRow(41996, "SubjectDistanceRange", kExif),
    ImageRow(42016, "ImageUniqueID", kExif),
    ImageRow(42032, "CameraOwnerName", kExif),
    ImageRow(42033, "BodySerialNumber", kExif),
    ImageRow(42034, "LensSpecification", kExif),
    ImageRow(42035, "LensMake", kExif),
    ImageRow(42036, "LensModel", kExif),
    ImageRow(42037, "LensSerialNumber", kExif),
    ImageRow(42080, "CompositeImage", kExif),
    ImageRow(42081, "SourceImageNumberOfCompositeImage", kExif),
    ImageRow(42082, "SourceExposureTimesOfCompositeImage", kExif),
    ImageRow(42240, "Gamma", kExif),

    // GeoTIFF keeps the "Tag" suffix in its names.
    ImageRow(33550, "ModelPixelScaleTag", kGeoTiff),
    ImageRow(33922, "ModelTiepointTag", kGeoTiff),
    ImageRow(34264, "ModelTransformationTag", kGeoTiff),
    ImageRow(34735, "GeoKeyDirectoryTag", kGeoTiff),
    ImageRow(34736, "GeoDoubleParamsTag", kGeoTiff),
    ImageRow(34737, "GeoAsciiParamsTag", kGeoTiff),

    // DNG, versions 1.0 to 1.6.
    ImageRow(50706, "DNGVersion", kDng),
    ImageRow(50707, "DNGBackwardVersion", kDng),
    ImageRow(50708, "UniqueCameraModel", kDng),
    ImageRow(50709, "LocalizedCameraModel", kDng),
    ImageRow(50710, "CFAPlaneColor", kDng),
    ImageRow(50711, "CFALayout", kDng),
    ImageRow(50712, "LinearizationTable", kDng),
    ImageRow(50713, "BlackLevelRepeatDim", kDng),
    ImageRow(50714, "BlackLevel", kDng),
    ImageRow(50715, "BlackLevelDeltaH", kDng),
    ImageRow(50716, "BlackLevelDeltaV", kDng),
    ImageRow(50717, "WhiteLevel", kDng),
    ImageRow(50718, "DefaultScale", kDng),
    ImageRow(50719, "DefaultCropOrigin", kDng),
    ImageRow(50720, "DefaultCropSize", kDng),
    ImageRow(50721, "ColorMatrix1", kDng),
    ImageRow(50722, "ColorMatrix2", kDng),
    ImageRow(50723, "CameraCalibration1", kDng),
    ImageRow(50724, "CameraCalibration2", kDng),
    ImageRow(50725, "ReductionMatrix1", kDng),
    ImageRow(50726, "ReductionMatrix2", kDng),
    ImageRow(50727, "AnalogBalance", kDng),
    ImageRow(50728, "AsShotNeutral", kDng),
    ImageRow(50729, "AsShotWhiteXY", kDng),
    ImageRow(50730, "BaselineExposure", kDng),
    ImageRow(50731, "BaselineNoise", kDng),
    ImageRow(50732, "BaselineSharpness", kDng),
    ImageRow(50733, "BayerGreenSplit", kDng),
    ImageRow(50734, "LinearResponseLimit", kDng),
    ImageRow(50735, "CameraSerialNumber", kDng),
    ImageRow(50736, "LensInfo", kDng),
    ImageRow(50737, "ChromaBlurRadius", kDng),
    ImageRow(50738, "AntiAliasStrength", kDng),
    ImageRow(50739, "ShadowScale", kDng),
    ImageRow(50740, "DNGPrivateData", kDng),
    ImageRow(50741, "MakerNoteSafety", kDng),
    ImageRow(50778, "CalibrationIlluminant1", kDng),
    ImageRow(50779, "CalibrationIlluminant2", kDng),
    ImageRow(50780, "BestQualityScale", kDng),
    ImageRow(50781, "RawDataUniqueID", kDng),
    ImageRow(50827, "OriginalRawFileName", kDng),
    ImageRow(50828, "OriginalRawFileData", kDng),
    ImageRow(50829, "ActiveArea", kDng),
    ImageRow(50830, "MaskedAreas", kDng),
    ImageRow(50831, "AsShotICCProfile", kDng),
    ImageRow(50832, "AsShotPreProfileMatrix", kDng),
    ImageRow(50833, "CurrentICCProfile", kDng),
    ImageRow(50834, "CurrentPreProfileMatrix", kDng),
    ImageRow(50879, "ColorimetricReference", kDng),
    ImageRow(50931, "CameraCalibrationSignature", kDng),
    ImageRow(50932, "ProfileCalibrationSignature", kDng),
    ImageRow(50933, "ExtraCameraProfiles", kDng),
    ImageRow(50934, "AsShotProfileName", kDng),
    ImageRow(50935, "NoiseReductionApplied", kDng),
    ImageRow(50936, "ProfileName", kDng),
    ImageRow(50937, "ProfileHueSatMapDims", kDng),
    ImageRow(50938, "ProfileHueSatMapData1", kDng),
    ImageRow(50939, "ProfileHueSatMapData2", kDng),
    ImageRow(50940, "ProfileToneCurve", kDng),
    ImageRow(50941, "ProfileEmbedPolicy", kDng),
    ImageRow(50942, "ProfileCopyright", kDng),
    ImageRow(50964, "ForwardMatrix1", kDng),
    ImageRow(50965, "ForwardMatrix2", kDng),
    ImageRow(50966, "PreviewApplicationName", kDng),
    ImageRow(50967, "PreviewApplicationVersion", kDng),
    ImageRow(50968, "PreviewSettingsName", kDng),
    ImageRow(50969, "PreviewSettingsDigest", kDng),
    ImageRow(50970, "PreviewColorSpace", kDng),
    ImageRow(50971, "PreviewDateTime", kDng),
    ImageRow(50972, "RawImageDigest", kDng),
    ImageRow(50973, "OriginalRawFileDigest", kDng),
    ImageRow(50974, "SubTileBlockSize", kDng),
    ImageRow(50975, "RowInterleaveFactor", kDng),
    ImageRow(50981, "ProfileLookTableDims", kDng),
    ImageRow(50982, "ProfileLookTableData", kDng),
    ImageRow(51008, "OpcodeList1", kDng),
    ImageRow(51009, "OpcodeList2", kDng),
    ImageRow(51022, "OpcodeList3", kDng),
    ImageRow(51041, "NoiseProfile", kDng),
    ImageRow(51089, "OriginalDefaultFinalSize", kDng),
    ImageRow(51090, "OriginalBestQualityFinalSize", kDng),
    ImageRow(51091, "OriginalDefaultCropSize", kDng),
    ImageRow(51107, "ProfileHueSatMapEncoding", kDng),
    ImageRow(51108, "ProfileLookTableEncoding", kDng),
    ImageRow(51109, "BaselineExposureOffset", kDng),
    ImageRow(51110, "DefaultBlackRender", kDng),
    ImageRow(51111, "NewRawImageDigest", kDng),
    ImageRow(51112, "RawToPreviewGain", kDng),
    ImageRow(51125, "DefaultUserCrop", kDng),
    ImageRow(51177, "DepthFormat", kDng),
    ImageRow(51178, "DepthNear", kDng),
    ImageRow(51179, "DepthFar", kDng),
    ImageRow(51180, "DepthUnits", kDng),
    ImageRow(51181, "DepthMeasureType", kDng),
    ImageRow(51182, "EnhanceParams", kDng),
    ImageRow(52525, "ProfileGainTableMap", kDng),
    ImageRow(52526, "SemanticName", kDng),
    ImageRow(52528, "SemanticInstanceID", kDng),
    ImageRow(52529, "CalibrationIlluminant3", kDng),
    ImageRow(52530, "CameraCalibration3", kDng),
    ImageRow(52531, "ColorMatrix3", kDng),
    ImageRow(52532, "ForwardMatrix3", kDng),
    ImageRow(52533, "IlluminantData1", kDng),
    ImageRow(52534, "IlluminantData2", kDng),
    ImageRow(52535, "IlluminantData3", kDng),
    ImageRow(52536, "MaskSubArea", kDng),
    ImageRow(52537, "ProfileHueSatMapData3", kDng),
    ImageRow(52538, "ReductionMatrix3", kDng),
    ImageRow(52543, "RGBTables", kDng),
    ImageRow(51043, "TimeCodes", kCinemaDng),
    ImageRow(51044, "FrameRate", kCinemaDng),
    ImageRow(51058, "TStop", kCinemaDng),
    ImageRow(51081, "ReelName", kCinemaDng),
    ImageRow(51105, "CameraLabel", kCinemaDng),

    // Metadata blocks that most writers embed.
    ImageRow(700, "XMP", kXmp),
    ImageRow(34377, "Photoshop", kPhotoshop),
    ImageRow(37724, "ImageSourceData", kPhotoshop),
    ImageRow(42112, "GDAL_METADATA", kGdal),
    ImageRow(42113, "GDAL_NODATA", kGdal),
    ImageRow(50844, "RPCCoefficientTag", kGdal),
    ImageRow(50674, "LercParameters", kEsri),
    ImageRow(18246, "Rating", kMicrosoft),
    ImageRow(18249, "RatingPercent", kMicrosoft),
    ImageRow(40091, "XPTitle", kMicrosoft),
    ImageRow(40092, "XPComment", kMicrosoft),
    ImageRow(40093, "XPAuthor", kMicrosoft),
    ImageRow(40094, "XPKeywords", kMicrosoft),
    ImageRow(40095, "XPSubject", kMicrosoft),
    ImageRow(59932, "Padding", kMicrosoft),
    ImageRow(59933, "OffsetSchema", kMicrosoft),
    ImageRow(50341, "PrintIM", kEpson),
    ImageRow(50215, "OceScanjobDescription", kOce),
    ImageRow(50216, "OceApplicationSelector", kOce),
    ImageRow(50217, "OceIdentificationNumber", kOce),
    ImageRow(50218, "OceImageLogicCharacteristics", kOce),
    ImageRow(50784, "AliasLayerMetadata", kAlias),
    ImageRow(33424, "KodakIFD", kKodak),

    // Older private tags still met in files: SGI's depth and matte tags
    // (ExtraSamples and SampleFormat replaced the last two), HylaFAX's fax
    // records, Pixar's texture tags, Wang's annotations.
    ImageRow(32995, "Matteing", kSgi),
    ImageRow(32996, "DataType", kSgi),
    ImageRow(32997, "ImageDepth", kSgi),
    ImageRow(32998, "TileDepth", kSgi),
    ImageRow(37439, "StoNits", kSgi),
    ImageRow(34908, "FaxRecvParams", kHylaFax),
    ImageRow(34909, "FaxSubAddress", kHylaFax),
    ImageRow(34910, "FaxRecvTime", kHylaFax),
    ImageRow(34911, "FaxDcs", kHylaFax),
    ImageRow(33300, "ImageFullWidth", kPixar),
    ImageRow(33301, "ImageFullLength", kPixar),
    ImageRow(33302, "TextureFormat", kPixar),
    ImageRow(33303, "TextureWrapModes", kPixar),
    ImageRow(33304, "FieldOfViewCotangent", kPixar),
    ImageRow(33305, "MatrixWorldToScreen", kPixar),
    ImageRow(33306, "MatrixWorldToCamera", kPixar),
    ImageRow(32932, "WangAnnotation", kWang),

    // Scientific imaging.
    ImageRow(33445, "MDFileTag", kMolecularDynamics),
    ImageRow(33446, "MDScalePixel", kMolecularDynamics),
    ImageRow(33447, "MDColorTable", kMolecularDynamics),
    ImageRow(33448, "MDLabName", kMolecularDynamics),
    ImageRow(33449, "MDSampleInfo", kMolecularDynamics),
    ImageRow(33450, "MDPrepDate", kMolecularDynamics),
    ImageRow(33451, "MDPrepTime", kMolecularDynamics),
    ImageRow(33452, "MDFileUnits", kMolecularDynamics),
    ImageRow(33628, "UIC1Tag", kMetaMorph),
    ImageRow(33629, "UIC2Tag", kMetaMorph),
    ImageRow(33630, "UIC3Tag", kMetaMorph),
    ImageRow(33631, "UIC4Tag", kMetaMorph),
    ImageRow(34361, "MM_Header", kFluoView),
    ImageRow(34362, "MM_Stamp", kFluoView),
    ImageRow(34386, "MM_UserBlock", kFluoView),
    ImageRow(34118, "CZ_SEM", kZeiss),
    ImageRow(34412, "CZ_LSMINFO", kZeiss),
    ImageRow(50838, "IJMetadataByteCounts", kImageJ),
    ImageRow(50839, "IJMetadata", kImageJ),
    ImageRow(51123, "MicroManagerMetadata", kMicroManager),

    // The GPS directory.
    GpsRow(0, "GPSVersionID"),
    GpsRow(1, "GPSLatitudeRef"),
    GpsRow(2, "GPSLatitude"),
    GpsRow(3, "GPSLongitudeRef"),
    GpsRow(4, "GPSLongitude"),
    GpsRow(5, "GPSAltitudeRef"),
    GpsRow(6, "GPSAltitude"),
    GpsRow(7, "GPSTimeStamp"),
    GpsRow(8, "GPSSatellites"),
    GpsRow(9, "GPSStatus"),
    GpsRow(10, "GPSMeasureMode"),
    GpsRow(11, "GPSDOP"),
    GpsRow(12, "GPSSpeedRef"),
    GpsRow(13, "GPSSpeed"),
    GpsRow(14, "GPSTrackRef"),
    GpsRow(15, "GPSTrack"),
    GpsRow(16, "GPSImgDirectionRef"),
    GpsRow(17, "GPSImgDirection"),
    GpsRow(18, "GPSMapDatum"),
    GpsRow(19, "GPSDestLatitudeRef"),
    GpsRow(20, "GPSDestLatitude"),
    GpsRow(21, "GPSDestLongitudeRef"),
    GpsRow(22, "GPSDestLongitude"),
    GpsRow(23, "GPSDestBearingRef"),
    GpsRow(24, "GPSDestBearing"),
    GpsRow(25, "GPSDestDistanceRef"),
    GpsRow(26, "GPSDestDistance"),
    GpsRow(27, "GPSProcessingMethod"),
    GpsRow(28, "GPSAreaInformation"),
    GpsRow(29, "GPSDateStamp"),
    GpsRow(30, "GPSDifferential"),
    GpsRow(31, "GPSHPositioningError"),

    // The Interoperability directory: Exif 2.32 defines the index; the
    // version and the related image's format and size come from the Exif
    // R98 interoperability rules.
    InteropRow(1, "InteroperabilityIndex", kInteropExif),
    InteropRow(2, "InteroperabilityVersion", kInteropR98),
    InteropRow(4096, "RelatedImageFileFormat", kInteropR98),
    InteropRow(4097, "RelatedImageWidth", kInteropR98),
    InteropRow(4098, "RelatedImageLength", kInteropR98),
});

constexpr bool RowBefore(const TagRow& a, const TagRow& b) {
  return a.space != b.space ? a.space < b.space : a.tag < b.tag;
}

constexpr auto SortedRows(std::array<TagRow, kRowsBySource.size()> rows) {
  std::sort(rows.begin(), rows.end(), RowBefore);
  return rows;
}

// Built and sorted at compile time: constant-initialised, so no start-up
// order to worry about, and searched without allocating.
constexpr auto kRows = SortedRows(kRowsBySource);

constexpr bool StrictlyOrdered() {
  for (size_t i = 1; i < kRows.size(); ++i) {
    if (!RowBefore(kRows[i - 1], kRows[i])) return false;
  }
  return true;
}
static_assert(StrictlyOrdered(), "a (tag, space) pair appears twice");

constexpr size_t DefaultRows() {
  return static_cast<size_t>(
      std::count_if(kRows.begin(), kRows.end(), [](const TagRow& row) { return row.baseline; }));
}
static_assert(DefaultRows() == 43, "the default dump names exactly 43 tags");

}  // namespace

std::span<const TagRow> TagTable() { return kRows; }

const TagRow* FindTagRow(uint16_t tag, TagSpace space) {
  const TagRow key{tag, nullptr, space, false, nullptr};
  const auto it = std::lower_bound(kRows.begin(), kRows.end(), key, RowBefore);
  if (it == kRows.end() || it->space != space || it->tag != tag) return nullptr;
  return &*it;
}

const char* FullTagName(uint16_t tag, TagSpace space) {
  const TagRow* row = FindTagRow(tag, space);
  return row == nullptr ? nullptr : row->name;
}
