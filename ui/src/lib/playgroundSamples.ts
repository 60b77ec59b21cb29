import type { Language } from "./types";

export type PlaygroundSample = { title: string; language: Language; tags: string[]; code: string };

const l = (name: string, lang_id: string): Language => ({ name, lang_id });
const js = l("JavaScript", "javascript");
const ts = l("TypeScript", "typescript");
const css = l("CSS", "css");

const styles = (semi: string) => `$primary-color: #3498db${semi}

body {
  font-family: Arial, sans-serif;
  h1 {
    color: $primary-color;
  }
}`;

export const playgroundSamples: PlaygroundSample[] = [
  {
    title: "Hello World",
    language: js,
    tags: ["beginner", "basics"],
    code: `console.log("Hello, world!");

function greet(name) {
  return \`Hello, \${name}!\`;
}

for (let i = 0; i < 5; i++) {
  console.log(i);
}`,
  },
  {
    title: "Fetch API Example",
    language: ts,
    tags: ["api", "fetch", "async"],
    code: `async function fetchData(url: string): Promise<unknown> {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(\`Request failed: \${response.status}\`);
  }
  return response.json();
}

fetchData("https://example.com/data.json").then(console.log);`,
  },
  {
    title: "Rust Struct Example",
    language: l("Rust", "rust"),
    tags: ["struct", "ownership"],
    code: `struct Person {
    name: String,
    age: u32,
}

fn main() {
    let p = Person { name: String::from("Alice"), age: 30 };
    println!("{} is {} years old", p.name, p.age);
}`,
  },
  {
    title: "Basic Express Server",
    language: js,
    tags: ["server", "express"],
    code: `const express = require("express");
const app = express();

app.get("/", (req, res) => res.send("Hello from Express"));

app.listen(3000, () => console.log("Listening on port 3000"));`,
  },
  {
    title: "SQL Select Query",
    language: l("SQL", "sql"),
    tags: ["sql", "database", "query"],
    code: `SELECT * FROM users WHERE active = 1;
INSERT INTO users (name, email) VALUES ('Alice', 'alice@example.com');
UPDATE users SET active = 0 WHERE id = 7;
DELETE FROM users WHERE id = 8;
CREATE TABLE orders (id INT PRIMARY KEY, user_id INT, total DECIMAL(10, 2));
SELECT COUNT(*) FROM users;
ALTER TABLE users ADD COLUMN created_at TIMESTAMP;
DROP TABLE old_logs;
SELECT name, email FROM users ORDER BY name ASC;
EXPLAIN SELECT * FROM orders WHERE total > 100;`,
  },
  {
    title: "Python Flask Example",
    language: l("Python", "python"),
    tags: ["python", "web", "flask"],
    code: `from flask import Flask

app = Flask(__name__)

@app.route("/")
def index():
    return "Home"

@app.route("/about")
def about():
    return "About"

if __name__ == "__main__":
    app.run()`,
  },
  {
    title: "C++ Class Example",
    language: l("C++", "cpp"),
    tags: ["c++", "oop", "classes"],
    code: `#include <iostream>
#include <string>

class Car {
public:
    Car(std::string make, int year) : make_(make), year_(year) {}
    void display() const { std::cout << make_ << " " << year_ << std::endl; }
private:
    std::string make_;
    int year_;
};

int main() {
    Car car("Volvo", 2020);
    car.display();
}`,
  },
  {
    title: "React Component Example",
    language: js,
    tags: ["react", "component", "frontend"],
    code: `function Greeting({ name }) {
  return <h1>Hello, {name}!</h1>;
}

export default Greeting;`,
  },
  {
    title: "Vue.js Component",
    language: js,
    tags: ["vue", "component", "frontend"],
    code: `<template>
  <div>{{ message }}</div>
</template>

<script>
export default {
  data() {
    return { message: "Hello from Vue" };
  },
};
</script>`,
  },
  {
    title: "Angular Service Example",
    language: ts,
    tags: ["angular", "service", "http"],
    code: `import { Injectable } from "@angular/core";
import { HttpClient } from "@angular/common/http";

@Injectable({ providedIn: "root" })
export class DataService {
  constructor(private http: HttpClient) {}

  getData() {
    return this.http.get("/api/data");
  }
}`,
  },
  {
    title: "Node.js File System",
    language: js,
    tags: ["node", "filesystem", "io"],
    code: `const fs = require("fs");

fs.readFile("example.txt", "utf8", (err, data) => {
  if (err) throw err;
  console.log(data);
});`,
  },
  {
    title: "Go HTTP Server",
    language: l("Go", "go"),
    tags: ["go", "server", "http"],
    code: `package main

import (
    "fmt"
    "net/http"
)

func handler(w http.ResponseWriter, r *http.Request) {
    fmt.Fprintf(w, "Hello from Go")
}

func main() {
    http.HandleFunc("/", handler)
    http.ListenAndServe(":8080", nil)
}`,
  },
  {
    title: "Spring Boot Application",
    language: l("Java", "java"),
    tags: ["java", "spring", "backend"],
    code: `@SpringBootApplication
public class Application {
    public static void main(String[] args) {
        SpringApplication.run(Application.class, args);
    }
}

@RestController
class HelloController {
    @GetMapping("/")
    public String hello() {
        return "Hello from Spring Boot";
    }
}`,
  },
  {
    title: "C# LINQ Query",
    language: l("C#", "csharp"),
    tags: ["csharp", "linq", "query"],
    code: `var numbers = new List<int> { 1, 2, 3, 4, 5, 6 };
var evens = numbers.Where(n => n % 2 == 0);
foreach (var n in evens)
{
    Console.WriteLine(n);
}`,
  },
  {
    title: "PHP Basic Webpage",
    language: l("PHP", "php"),
    tags: ["php", "html", "backend"],
    code: `<?php
echo "<h1>Welcome</h1>";
echo "<p>Hello from PHP</p>";
?>`,
  },
  {
    title: "Kotlin Android Activity",
    language: l("Kotlin", "kotlin"),
    tags: ["kotlin", "android", "activity"],
    code: `class MainActivity : AppCompatActivity() {
    override fun onCreate(savedInstanceState: Bundle?) {
        super.onCreate(savedInstanceState)
        setContentView(R.layout.activity_main)
        findViewById<TextView>(R.id.text).text = "Hello from Kotlin"
    }
}`,
  },
  {
    title: "SwiftUI Example",
    language: l("Swift", "swift"),
    tags: ["swift", "ios", "ui"],
    code: `import SwiftUI

struct ContentView: View {
    var body: some View {
        Text("Hello, SwiftUI!")
            .padding()
    }
}

struct ContentView_Previews: PreviewProvider {
    static var previews: some View {
        ContentView()
    }
}`,
  },
  {
    title: "Ruby on Rails Controller",
    language: l("Ruby", "ruby"),
    tags: ["rails", "controller", "backend"],
    code: `class HelloController < ApplicationController
  def index
    render plain: "Hello from Rails"
  end
end`,
  },
  {
    title: "Bash Script Example",
    language: l("Shell Script", "shell"),
    tags: ["bash", "shell", "script"],
    code: `#!/bin/bash
for i in {1..5}; do
  echo "Number $i"
done`,
  },
  {
    title: "HTML Basic Page",
    language: l("HTML", "html"),
    tags: ["html", "markup", "frontend"],
    code: `<!DOCTYPE html>
<html>
  <head>
    <title>My Page</title>
  </head>
  <body>
    <h1>Hello, HTML!</h1>
  </body>
</html>`,
  },
  {
    title: "CSS Styling Example",
    language: css,
    tags: ["css", "styling", "frontend"],
    code: `body {
  font-family: Arial, sans-serif;
  background: #f4f4f4;
}

h1 {
  color: #333;
}`,
  },
  { title: "Sass Example", language: css, tags: ["sass", "css", "styles"], code: styles("") },
  { title: "SCSS Example", language: css, tags: ["scss", "css", "styles"], code: styles(";") },
  {
    title: "R Data Analysis",
    language: l("R", "r"),
    tags: ["r", "data", "statistics"],
    code: `data <- data.frame(x = 1:10, y = rnorm(10))
summary(data)
plot(data$x, data$y)`,
  },
  {
    title: "SQL Advanced Join",
    language: l("SQL", "sql"),
    tags: ["sql", "join", "query"],
    code: `SELECT c.name, o.total
FROM customers c
JOIN orders o ON o.customer_id = c.id
WHERE o.created_at > '2024-01-01';`,
  },
  {
    title: "Rust Async Example",
    language: l("Rust", "rust"),
    tags: ["rust", "async", "futures"],
    code: `use tokio::time::{sleep, Duration};

#[tokio::main]
async fn main() {
    println!("Start");
    sleep(Duration::from_secs(1)).await;
    println!("Done");
}`,
  },
  {
    title: "Java Concurrency Example",
    language: l("Java", "java"),
    tags: ["java", "multithreading", "concurrency"],
    code: `public class Main {
    public static void main(String[] args) {
        Thread t = new Thread(() -> System.out.println(Thread.currentThread().getName()));
        t.start();
    }
}`,
  },
  {
    title: "Python Pandas Example",
    language: l("Python", "python"),
    tags: ["python", "pandas", "data"],
    code: `import pandas as pd

df = pd.DataFrame({"name": ["Alice", "Bob"], "age": [30, 25]})
print(df.head())`,
  },
];
