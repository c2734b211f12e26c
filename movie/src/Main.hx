import flash.external.ExternalInterface;

/** Entry point: sets the screen up on the root and, in a browser, exposes the root's members. */
class Main {
	static inline var MEMBERS = "plinx_set,plinx_hide,plinx_images";

	static function main() {
		var root:Dynamic = flash.Lib.current;
		MenuScreen.on(root);
		if (!ExternalInterface.available)
			return;
		try {
			// The callbacks are the root's own members looked up by name, so a
			// call from the page goes through exactly what the game calls.
			for (name in MEMBERS.split(","))
				ExternalInterface.addCallback(name, Reflect.field(root, name));
			ExternalInterface.addCallback("plinx_probe", probe);
			ExternalInterface.addCallback("plinx_texts", texts);
		} catch (e:Dynamic) {}
	}

	/**
		Reports what the player made the root: its class, whether it is the
		stage's first child, which members it resolves as functions, and whether
		it refuses a new property (a sealed class).
	**/
	static function probe():String {
		var current:Dynamic = flash.Lib.current;
		var root:Dynamic = current.stage != null ? current.stage.getChildAt(0) : current;
		var found = [];
		for (name in MEMBERS.split(","))
			if (Reflect.isFunction(untyped root[name]))
				found.push(name);
		var sealed = false;
		try {
			untyped root["plinx_probe_added"] = 1;
		} catch (e:Dynamic) {
			sealed = true;
		}
		return [
			"class=" + untyped __global__["flash.utils.getQualifiedClassName"](root),
			"first_child=" + (root == current),
			"members=" + found.join(","),
			"sealed=" + sealed
		].join("\n");
	}

	/**
		The text fields the player shows now, in drawing order: one line each,
		"x\ty\twidth\theight\ttext" with the bounds on the stage and the text's
		backslashes, line breaks and tabs escaped. What the gallery checks a page by.
	**/
	static function texts():String {
		var out:Array<String> = [];
		collect(flash.Lib.current, out);
		return out.join("\n");
	}

	static function collect(o:flash.display.DisplayObject, out:Array<String>):Void {
		if (!o.visible)
			return;
		if (Std.isOfType(o, flash.text.TextField)) {
			var t:flash.text.TextField = cast o;
			var b = t.getBounds(t.stage);
			var text = t.text.split("\\").join("\\\\").split("\r").join("\\r").split("\n").join("\\n").split("\t").join("\\t");
			out.push(b.x + "\t" + b.y + "\t" + b.width + "\t" + b.height + "\t" + text);
		} else if (Std.isOfType(o, flash.display.DisplayObjectContainer)) {
			var c:flash.display.DisplayObjectContainer = cast o;
			for (i in 0...c.numChildren)
				collect(c.getChildAt(i), out);
		}
	}
}
