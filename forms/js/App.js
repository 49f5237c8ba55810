// The application object, the console, the XFA globals, and numbers that answer the
// string methods (field values that reach scripts as numbers can still be treated as text).

function app() {
    this.viewerVersion = 10.0;
    this.viewerType = "Reader";
}

app.alert = function (cMsg, nIcon) {
    if (arguments.length < 1 || cMsg === undefined) {
        showAlert();
    } else {
        showAlert(cMsg);
    }
};

app.beep = function (nType) {
};

var console = {
    println: function (message) {
        consoleLog(message);
    },
    clear: function () {
    },
    show: function () {
    }
};

var xfa_installed = true;
var xfa_version = 3.3;

(function () {
    var methods = ["indexOf", "charAt", "charCodeAt", "concat", "lastIndexOf", "match", "replace",
                   "search", "slice", "split", "substr", "substring", "toLowerCase", "toUpperCase"];
    methods.forEach(function (name) {
        var method = String.prototype[name];
        Number.prototype[name] = function () {
            return method.apply(String(this), arguments);
        };
    });
    Number.prototype.valueOf = function () {
        return Number.prototype.toString.call(this);
    };
})();
