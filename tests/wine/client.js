// A JScript client of QueryOstrel: creates the query object by its ProgID and calls it late-bound
// through the registered type library.
//   cscript //nologo client.js [CASE STREAM]
// Without CASE only the not-connected object is checked; with CASE the case is opened with the
// stand-in data-extract object and extracted, and STREAM names one of its material streams.
// Every call is caught (the host would end silently on an uncaught error); the last line is
// "N passed, N failed" and the exit status is 0 only when nothing failed.
var passed = 0, failed = 0;

function hex(code) {
    var text = (code >>> 0).toString(16).toUpperCase();
    while (text.length < 8) text = "0" + text;
    return "0x" + text;
}

function check(ok, what, detail) {
    if (ok) {
        passed++;
        WScript.Echo("ok - " + what);
    } else {
        failed++;
        WScript.Echo("not ok - " + what + (detail ? ": " + detail : ""));
    }
}

// The HRESULT of a call: 0 when it returned, the error's number when it threw.
function result(call) {
    try {
        call();
        return 0;
    } catch (e) {
        return e.number >>> 0;
    }
}

function checkResult(call, wanted, what) {
    var got = result(call);
    check(got === (wanted >>> 0), what, "got " + hex(got) + ", wanted " + hex(wanted));
}

var E_FAIL = 0x80004005;
var NO_PROPERTY_SYSTEM = -105;   // the case is open, no property system is installed

function run() {
    var query = null;
    checkResult(function () { query = new ActiveXObject("Lumarid.QueryOstrel"); }, 0,
                "new ActiveXObject(\"Lumarid.QueryOstrel\")");
    if (!query) return;

    // Not connected: the methods with a connection test show their box and fail.
    checkResult(function () { query.GetFlowSheetData(); }, E_FAIL, "GetFlowSheetData before an open fails");
    checkResult(function () { query.ClearHighLight(); }, E_FAIL, "ClearHighLight before an open fails");
    checkResult(function () { query.PutVisible(1); }, E_FAIL, "PutVisible before an open fails");
    // By-reference outputs take the script's values (JScript passes copies, so nothing comes back).
    var path = "unchanged";
    checkResult(function () { query.GetOPPDFpath(path); }, 0, "GetOPPDFpath takes a script value for its output");
    var t = 300, p = 100000, h = 0, v = 0, code = 0, changed = 0;
    checkResult(function () { query.CheckStreamFlashCodes("S1", t, p, h, v, code, t, p, h, v, code, 0, changed); },
                E_FAIL, "CheckStreamFlashCodes with script values reaches its connection test");
    checkResult(function () { query.NoSuchMethod(); }, 0x800A01B6, "an unknown method is reported by the host");

    if (WScript.Arguments.length < 2) return;
    var casePath = WScript.Arguments(0), stream = WScript.Arguments(1);
    var sink = null;
    checkResult(function () { sink = new ActiveXObject("QueryOstrel.StandInDataExtract"); }, 0,
                "new ActiveXObject(\"QueryOstrel.StandInDataExtract\")");
    if (!sink) return;
    var opened = result(function () { query.InitQueryOstrel(casePath, sink); });
    check(opened === 0 || opened === (NO_PROPERTY_SYSTEM >>> 0), "InitQueryOstrel opens the case", hex(opened));
    checkResult(function () { query.GetFlowSheetData(); }, 0, "GetFlowSheetData extracts the case");
    var log = "";
    checkResult(function () { log = sink.CallLog; }, 0, "the data-extract object tells what it received");
    check(log.indexOf("\"op\":\"AddStream\",\"kind\":\"method\",\"args\":[\"" + stream + "\"") >= 0,
          "the stream " + stream + " was added");
    checkResult(function () { query.IsFlowSheetChanged(changed); }, 0, "IsFlowSheetChanged after the open");
    checkResult(function () { query.PutVisible(1); }, 0, "PutVisible once connected");
    checkResult(function () { query.HighLightObject(stream, ",", "Stream"); }, 0, "HighLightObject of the stream");
    checkResult(function () { query.ClearHighLight(); }, 0, "ClearHighLight once connected");
}

try {
    run();
} catch (e) {
    check(false, "the script ran to its end", hex(e.number) + " " + e.description);
}
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed === 0 ? 0 : 1);
