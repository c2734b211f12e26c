/** What one row shows beside its label. **/
enum RowKind {
	Switch(on:Bool);
	Action;
	Submenu;
}

typedef Row = {
	kind:RowKind,
	label:String,
	value:String
}

typedef Picture = {
	path:String,
	x:Float,
	y:Float,
	width:Float,
	height:Float
}

/** One page as the framework sends it, already split into rows. **/
class Page {
	public var title:String;
	public var search:Null<String>;
	public var counter:String;
	public var rows:Array<Row>;
	public var cursor:Int;
	public var description:String;
	public var searchLabel:String;
	public var noMatchesLabel:String;

	public function new(title, search, counter, rows, cursor, description, searchLabel, noMatchesLabel) {
		this.title = title;
		this.search = search;
		this.counter = counter;
		this.rows = rows;
		this.cursor = cursor;
		this.description = description;
		this.searchLabel = searchLabel;
		this.noMatchesLabel = noMatchesLabel;
	}

	/** "kind\tlabel\tvalue" lines joined by "\n"; kinds 0/1 switch, a action, s submenu. **/
	public static function parseRows(text:String, max:Int):Array<Row> {
		var rows:Array<Row> = [];
		if (text == "")
			return rows;
		for (line in text.split("\n")) {
			if (rows.length == max)
				break;
			var f = StringTools.replace(line, "\r", "").split("\t");
			var kind = switch (f[0]) {
				case "0": Switch(false);
				case "1": Switch(true);
				case "s": Submenu;
				default: Action;
			};
			rows.push({kind: kind, label: f.length > 1 ? f[1] : "", value: f.length > 2 ? f.slice(2).join(" ") : ""});
		}
		return rows;
	}

	/** "path\tx\ty\twidth\theight" lines; a line whose numbers don't read is left out. **/
	public static function parseImages(text:String):Array<Picture> {
		var pictures:Array<Picture> = [];
		if (text == "")
			return pictures;
		for (line in text.split("\n")) {
			var f = StringTools.replace(line, "\r", "").split("\t");
			if (f.length < 5 || f[0] == "")
				continue;
			var n = [for (i in 1...5) Std.parseFloat(f[i])];
			if (Lambda.exists(n, Math.isNaN))
				continue;
			pictures.push({path: f[0], x: n[0], y: n[1], width: n[2], height: n[3]});
		}
		return pictures;
	}
}
