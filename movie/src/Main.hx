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
}
