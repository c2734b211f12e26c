#if macro
import haxe.macro.Context;
import haxe.macro.Expr;

/**
	Haxe makes a generated boot class (a subclass of flash.Boot) the SWF's
	document class, and that class is sealed: the game looks up
	`root.plinx_set` and friends on it, so they have to be real methods of the
	class and cannot be attached at run time. This build macro, applied to
	flash.Boot from build.hxml, adds the three members there; the boot class
	inherits them.
**/
class RootMembers {
	public static function build():Array<Field> {
		var fields = Context.getBuildFields();
		var added = macro class {
			public function plinx_set(?title:Dynamic, ?search:Dynamic, ?counter:Dynamic, ?rows:Dynamic, ?cursor:Dynamic, ?description:Dynamic,
					?searchLabel:Dynamic, ?noMatchesLabel:Dynamic):Void {
				MenuScreen.on(this).set(title, search, counter, rows, cursor, description, searchLabel, noMatchesLabel);
			}

			public function plinx_hide():Void {
				MenuScreen.on(this).hide();
			}

			public function plinx_images(?list:Dynamic):Void {
				MenuScreen.on(this).images(list);
			}
		};
		return fields.concat(added.fields);
	}
}
#end
