import QtQuick
import Selu.Scanner

// The token screen's way into the QR scanner. The scanner's module (camera
// and QR decoding, with their libraries) is imported only here, so it is
// loaded the first time this file is, when scanning starts, and never at the
// app's start. Where the module is missing this file fails to load and the
// token screen shows its notice instead.
QrScannerView {}
