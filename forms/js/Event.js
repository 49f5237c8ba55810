// The event of the running script: every property reads and writes the engine's current
// event through eventFuncCall.

function Event() {
}

(function () {
    function readWrite(property, getter, setter) {
        Object.defineProperty(Event.prototype, property, {
            get: function () {
                return eventFuncCall(getter, null);
            },
            set: function (value) {
                eventFuncCall(setter, value);
            }
        });
    }
    function readOnly(property, getter) {
        Object.defineProperty(Event.prototype, property, {
            get: function () {
                return eventFuncCall(getter, null);
            }
        });
    }
    readWrite("rc", "getRC", "setRC");
    readWrite("change", "getChange", "setChange");
    readWrite("value", "getValue", "setValue");
    readOnly("target", "getTarget");
    readOnly("selStart", "getSelStart");
    readOnly("selEnd", "getSelEnd");
    readOnly("willCommit", "getWillCommit");
    readOnly("silenceErrors", "getSilenceErrors");
})();

var event = new Event();
